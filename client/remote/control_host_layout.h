#pragma once
// Where a remote-control window and its viewer go, by the remote screen's size and the local
// screen's. Two switches make the view: full screen or windowed, and scaled (the viewer
// fills the window, the image shrunk to fit) or natural size (one remote pixel per device
// pixel, with scroll bars where the image is larger). A remote screen smaller than the
// window is always shown at natural size, centred.
//
// Plain values, no window: the window (TfrmControlHost) applies them.

namespace talvenor::remote {

struct TLayoutSize {
  int Width = 0, Height = 0;
  friend bool operator==(const TLayoutSize&, const TLayoutSize&) = default;
};

struct TLayoutRect {
  int X = 0, Y = 0, Width = 0, Height = 0;
  friend bool operator==(const TLayoutRect&, const TLayoutRect&) = default;
};

struct TSessionView {
  bool FullScreen = false;
  bool Scaled = true;
  friend bool operator==(const TSessionView&, const TSessionView&) = default;
};

// A windowed session's client area on the local screen (its available area).
struct TWindowPlacement {
  TLayoutRect Client;
  bool Maximized = false;
  friend bool operator==(const TWindowPlacement&, const TWindowPlacement&) = default;
};

// The viewer's size inside the client area; scroll bars only at natural size.
struct TViewerPlacement {
  TLayoutSize Viewer;
  bool ScrollBars = false;
  friend bool operator==(const TViewerPlacement&, const TViewerPlacement&) = default;
};

// True when the remote screen is smaller than the local one in both directions.
bool RemoteFits(TLayoutSize remote, TLayoutSize local);

// Windowed: the client area takes the remote size where it is smaller than the screen,
// else the screen's; centred while the remote height fits, else maximized at the corner.
// The first frame of a session places the window this way.
TWindowPlacement WindowedPlacement(TLayoutSize remote, TLayoutRect screen);

// The tool bar's full-screen button: a remote screen at least as large as the local one is
// scaled and goes between windowed and full screen; a smaller one goes from windowed to full
// screen at natural size and back to a scaled window.
TSessionView ToggleFullScreen(TSessionView view, TLayoutSize remote, TLayoutSize local);
// Win+W: between full screen and windowed, at natural size.
TSessionView ToggleNaturalFullScreen(TSessionView view);
// Win+S: scaled; windowed when the remote screen fits or the view was full screen, else
// full screen.
TSessionView ScaledView(TSessionView view, TLayoutSize remote, TLayoutSize local);

// The viewer for a client area; `pixel_ratio` is the local screen's device pixels per
// logical pixel.
TViewerPlacement PlaceViewer(TSessionView view, TLayoutSize remote, TLayoutSize client,
                             double pixel_ratio);

}  // namespace talvenor::remote
