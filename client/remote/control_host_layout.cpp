#include "client/remote/control_host_layout.h"

#include <cmath>

namespace talvenor::remote {

bool RemoteFits(TLayoutSize remote, TLayoutSize local) {
  return remote.Width < local.Width && remote.Height < local.Height;
}

TWindowPlacement WindowedPlacement(TLayoutSize remote, TLayoutRect screen) {
  TWindowPlacement p;
  p.Client.Width = remote.Width < screen.Width ? remote.Width : screen.Width;
  p.Client.Height = remote.Height < screen.Height ? remote.Height : screen.Height;
  if (remote.Height < screen.Height) {
    p.Client.X = screen.X + (screen.Width - p.Client.Width) / 2;
    p.Client.Y = screen.Y + (screen.Height - p.Client.Height) / 2;
  } else {
    p.Client.X = screen.X;
    p.Client.Y = screen.Y;
    p.Maximized = true;
  }
  return p;
}

TSessionView ToggleFullScreen(TSessionView view, TLayoutSize remote, TLayoutSize local) {
  if (!RemoteFits(remote, local)) return {!view.FullScreen, true};
  if (view.FullScreen) return {false, true};
  return {true, false};
}

TSessionView ToggleNaturalFullScreen(TSessionView view) {
  return {!view.FullScreen, false};
}

TSessionView ScaledView(TSessionView view, TLayoutSize remote, TLayoutSize local) {
  const bool windowed = RemoteFits(remote, local) || view.FullScreen;
  return {!windowed, true};
}

TViewerPlacement PlaceViewer(TSessionView view, TLayoutSize remote, TLayoutSize client,
                             double pixel_ratio) {
  if (pixel_ratio <= 0) pixel_ratio = 1;
  // One remote pixel per device pixel, in logical pixels.
  const TLayoutSize natural{static_cast<int>(std::ceil(remote.Width / pixel_ratio)),
                            static_cast<int>(std::ceil(remote.Height / pixel_ratio))};
  const bool fits = natural.Width <= client.Width && natural.Height <= client.Height;
  if (view.Scaled && !fits) return {client, false};
  return {natural, !fits};
}

}  // namespace talvenor::remote
