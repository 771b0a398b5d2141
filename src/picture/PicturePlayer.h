#pragma once
// The logic of the picture control, without a widget: loads a picture, composes it on an
// off-screen surface of the picture's size, and plays an animated GIF on a thread of its own,
// frame after frame with the frames' delays and disposal methods, until it is stopped.
//
// The surface is drawn by the animation thread and copied by painting on the user-interface
// thread; one lock guards both. Everything else is used from the user-interface thread only.
#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "FrameClock.h"
#include "PictureDecoder.h"
#include "PictureHost.h"
#include "StopEvent.h"

class QPainter;

namespace tarrowby {

class PicturePlayer {
 public:
  // How long StopAnimation waits for the animation thread to end.
  static constexpr std::uint32_t kStopTimeoutMs = 5000;

  explicit PicturePlayer(PictureHost& host);
  ~PicturePlayer();
  PicturePlayer(const PicturePlayer&) = delete;
  PicturePlayer& operator=(const PicturePlayer&) = delete;

  // Loads the picture held in the block (which is not kept). Begins with Unload; on failure
  // the player is left empty.
  bool Load(const std::uint8_t* block, std::int64_t size);
  // Shows the loaded picture; for an animated GIF starts the animation thread.
  bool Draw();
  // Ends the animation thread, leaving the last drawn frame on the surface. The frame index
  // survives, so the next Draw carries on from where this one stopped.
  void StopAnimation();
  // Stops the animation and releases everything loaded.
  void Unload();

  bool IsGif() const { return m_isGif; }
  // A GIF of two or more frames, played by the animation thread.
  bool IsAnimatedGif() const { return m_isGif && !m_state->frames.empty(); }
  bool IsPlaying() const { return m_state->isPlaying.load(); }
  // The frames the animation plays (those that decoded); 0 for a still picture.
  int FrameCount() const { return static_cast<int>(m_state->frames.size()); }
  QSize PictureSize() const { return m_pictureSize; }
  QColor BackgroundColor() const;
  QRect GetPaintRect() const { return m_paintRect; }
  int ShownFrame() const { return m_state->shownFrame.load(); }
  bool IsReady() const { return m_isReady; }

  // When ready, makes the colour the background colour and fills the whole surface with it.
  void SetBackgroundColor(const QColor& colour);
  // The part of the picture that painting shows from now on; an empty rectangle shows it all.
  void SetPaintRect(const QRect& rect) { m_paintRect = rect; }

  // Copies the surface, or the paint rectangle's part of it, to the painter at (0, 0).
  void OnPaint(QPainter& painter) const;
  // A copy of the surface as it is now.
  QImage SurfaceImage() const;

  // Replaces the clock the animation waits with; takes effect at the next Draw.
  void SetFrameClock(std::shared_ptr<FrameClock> clock);
  // Replaces how long StopAnimation waits for the thread (kStopTimeoutMs by default).
  void SetStopTimeout(std::uint32_t milliseconds) { m_stopTimeoutMs = milliseconds; }

 private:
  // What the animation thread works on. A thread that does not end in time is left with its
  // own state, which the player then no longer uses.
  struct AnimationState {
    std::mutex lock;  // guards surface, savedArea, backColor and host
    QImage surface;
    QImage savedArea;  // the surface under the current frame, for disposal 3; null otherwise
    QColor backColor = Qt::white;
    PictureHost* host = nullptr;       // null once the player has let go of the state
    std::vector<PictureFrame> frames;  // not changed while a thread runs
    std::atomic<int> frameIndex{0};
    std::atomic<int> shownFrame{0};
    std::atomic<bool> isPlaying{false};
    std::atomic<bool> stopRequested{false};
    StopEvent stopEvent;
    StopEvent ended;  // set by the thread as it ends
  };

  bool PrepareSurface(QSize size);
  // Hands a thread that did not stop in time its own copy of the state.
  void LeaveStateToThread();
  static void AnimationThread(std::shared_ptr<AnimationState> state,
                              std::shared_ptr<FrameClock> clock);
  static void AnimationLoop(AnimationState& state, FrameClock& clock);

  PictureHost& m_host;
  std::shared_ptr<AnimationState> m_state;
  std::shared_ptr<FrameClock> m_clock;
  std::thread m_thread;
  QRect m_paintRect;
  QSize m_pictureSize;
  QImage m_stillPicture;
  bool m_isGif = false;
  bool m_isReady = false;
  std::uint32_t m_stopTimeoutMs = kStopTimeoutMs;
};

}  // namespace tarrowby
