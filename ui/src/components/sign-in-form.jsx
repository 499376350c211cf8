// E-mail and password, for the welcome flow and the settings window.
import { useEffect, useRef, useState } from "preact/hooks";
import { errorText, openSignup, signIn } from "../client.js";
import { CircleAlert, ExternalLink } from "./icons.jsx";

export function SignInForm({ onChange, autoFocus }) {
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState(undefined);
  // The busy flag as of this moment, not of the last render: a second Enter
  // may come before the re-render that disables the button.
  const inFlight = useRef(false);
  const emailField = useRef(null);
  useEffect(() => {
    if (autoFocus) emailField.current?.focus();
  }, []);

  const submit = async (e) => {
    e.preventDefault();
    if (inFlight.current) return;
    if (email.trim() === "" || password === "") {
      setError("Enter your email and password.");
      return;
    }
    inFlight.current = true;
    setBusy(true);
    setError(undefined);
    try {
      onChange(await signIn(email, password));
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      inFlight.current = false;
      setBusy(false);
    }
  };

  const signUp = async () => {
    setError(undefined);
    try {
      await openSignup();
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  return (
    <form noValidate onSubmit={submit}>
      <div class="row row-field">
        <label for="email">Email</label>
        <input
          id="email"
          type="email"
          autocomplete="username"
          spellcheck={false}
          required
          ref={emailField}
          value={email}
          onInput={(e) => setEmail(e.currentTarget.value)}
        />
      </div>
      <div class="row row-field">
        <label for="password">Password</label>
        <input
          id="password"
          type="password"
          autocomplete="current-password"
          required
          value={password}
          onInput={(e) => setPassword(e.currentTarget.value)}
        />
      </div>
      {error ? (
        <p class="form-error" role="alert">
          <CircleAlert />
          {error}
        </p>
      ) : null}
      <div class="form-actions">
        <button type="submit" class="primary" disabled={busy}>
          {busy ? "Signing in…" : "Sign in"}
        </button>
        <button type="button" onClick={signUp}>
          Create an account
          <ExternalLink />
        </button>
      </div>
    </form>
  );
}
