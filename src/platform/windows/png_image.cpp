/*
 * Decodes a PNG held in memory into straight RGBA bytes with the Windows Imaging Component: a
 * stream over the caller's bytes feeds a PNG decoder, and a format converter turns its first frame
 * into 32-bit RGBA that is copied out row by row.
 */
#include <windows.h>
#include <wincodec.h>

#include "platform/png_image.h"

#include <fmt/format.h>

#include "platform/windows/owners.h"

namespace tavik::platform {

namespace {

std::string failed(const char* what, HRESULT hr) {
  return fmt::format("{} failed (HRESULT 0x{:08X})", what, static_cast<uint32_t>(hr));
}

}  // namespace

Result<RgbaImage, std::string> decode_png(std::span<const uint8_t> png) {
  // Any thread: COM is entered (and left) here when the thread has not.
  HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // Declared before the COM pointers, so it is destroyed after them and every Release comes before
  // CoUninitialize; a thread already in another apartment fails the call, keeps its own COM and is
  // not left.
  struct Uninit {
    bool on;
    ~Uninit() {
      if (on) CoUninitialize();
    }
  } uninit{SUCCEEDED(init)};
  ComPtr<IWICImagingFactory> factory;
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(factory.put()));
  if (FAILED(hr)) return Err(failed("creating the imaging factory", hr));
  ComPtr<IWICStream> stream;
  if (hr = factory->CreateStream(stream.put()); FAILED(hr)) return Err(failed("creating a stream", hr));
  // The const_cast only meets the API's non-const parameter.
  hr = stream->InitializeFromMemory(const_cast<BYTE*>(png.data()), static_cast<DWORD>(png.size()));
  if (FAILED(hr)) return Err(failed("reading the image from memory", hr));
  ComPtr<IWICBitmapDecoder> decoder;
  hr = factory->CreateDecoder(GUID_ContainerFormatPng, nullptr, decoder.put());
  if (FAILED(hr)) return Err(failed("creating the PNG decoder", hr));
  if (hr = decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand); FAILED(hr)) {
    return Err(failed("decoding the PNG", hr));
  }
  ComPtr<IWICBitmapFrameDecode> frame;
  // Frame 0 only: the first image of the file.
  if (hr = decoder->GetFrame(0, frame.put()); FAILED(hr)) return Err(failed("decoding the PNG's image", hr));
  ComPtr<IWICFormatConverter> converter;
  if (hr = factory->CreateFormatConverter(converter.put()); FAILED(hr)) return Err(failed("converting", hr));
  // Straight (not premultiplied) alpha, bytes R, G, B, A.
  hr = converter->Initialize(frame.get(), GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone, nullptr, 0.0,
                             WICBitmapPaletteTypeCustom);
  if (FAILED(hr)) return Err(failed("converting the image to RGBA", hr));
  UINT width = 0, height = 0;
  if (hr = converter->GetSize(&width, &height); FAILED(hr)) return Err(failed("reading the size", hr));
  RgbaImage image;
  image.width = width;
  image.height = height;
  image.rgba.resize(size_t{width} * height * 4);
  // Rows are width × 4 bytes apart with no padding: a 100 × 50 image has a 400-byte stride and a
  // 20000-byte buffer.
  hr = converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(image.rgba.size()), image.rgba.data());
  if (FAILED(hr)) return Err(failed("copying the pixels", hr));
  return image;
}

}  // namespace tavik::platform
