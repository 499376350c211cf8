// The welcome flow's sign-in step.
import { SignInForm } from "../../components/sign-in-form.jsx";
import { IntroSentence } from "./intro-sentence.jsx";

// `first`: the flow opens with this step, so it also introduces the program.
export function SignInStep({ state, replace, first }) {
  return (
    <section aria-labelledby="step-heading">
      <h1 id="step-heading">{first ? "Welcome to Tavik" : "Sign in to start"}</h1>
      {first ? (
        <p class="lead">
          <IntroSentence state={state} />
        </p>
      ) : null}
      <div class="rows">
        <SignInForm autoFocus onChange={replace} />
      </div>
    </section>
  );
}
