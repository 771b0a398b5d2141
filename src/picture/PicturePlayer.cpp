/*
 * Holds the loaded picture, its off-screen surface and the animation thread. Load decodes a block
 * and sizes a surface to it. Draw either paints the still picture once or starts a thread that
 * draws each frame, waits out its delay on the clock and applies its disposal. The thread works on
 * a shared AnimationState: the surface, saved area, background colour and host sit under its
 * mutex, while the index and flags are read without it. A stop joins the thread, or, if the thread
 * does not end in time, detaches it and leaves it the old state while the player takes a copy.
 */
#include "PicturePlayer.h"

#include <QImageReader>
#include <QPainter>
#include <system_error>

#include "PictureTrace.h"

namespace tarrowby {

namespace {

QRect FrameRect(const PictureFrame& frame) { return QRect(frame.offset, frame.size); }

// A frame's delay as a wait: delays below 5 hundredths (old GIFs often say 0) wait 100 ms.
// The product is taken as an unsigned 32-bit number, so a frame without a graphic control
// extension waits about 49 days, that is, until it is stopped.
std::uint32_t FrameWaitMs(std::uint32_t delay) { return delay < 5 ? 100u : 10u * delay; }

// Source mode replaces pixels outright instead of blending the saved area over what the frame
// drew.
void CopyInto(QImage& surface, const QRect& rect, const QImage& area) {
  QPainter painter(&surface);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(rect.topLeft(), area);
}

void Fill(QImage& surface, const QRect& rect, const QColor& colour) {
  QPainter painter(&surface);
  painter.fillRect(rect, colour);
}

}  // namespace

PicturePlayer::PicturePlayer(PictureHost& host)
    : m_host(host),
      m_state(std::make_shared<AnimationState>()),
      m_clock(std::make_shared<SystemFrameClock>()) {
  // The state holds a raw host pointer so that a thread left running can be cut off from the
  // widget by setting it to null.
  m_state->host = &m_host;
}

PicturePlayer::~PicturePlayer() {
  Unload();
  // Once this is null, no animation thread can reach the host through this state.
  std::lock_guard<std::mutex> lock(m_state->lock);
  m_state->host = nullptr;
}

bool PicturePlayer::Load(const std::uint8_t* block, std::int64_t size) {
  // Unloading first means that a failed load leaves the control empty.
  Unload();
  if (block == nullptr || size < 0) {
    PictureTrace("Load: Error locking memory\n");
    return false;
  }
  DecodedPicture decoded;
  const DecodeResult result = DecodePicture(block, static_cast<std::size_t>(size), decoded);
  // Kept even when decoding fails, so IsGif can report a GIF that did not decode.
  m_isGif = decoded.isGif;
  // NotDecoded, NoFrame and NoFrameDecoded all fail here, with no surface prepared.
  if (result != DecodeResult::Still && result != DecodeResult::Animated) return false;
  m_pictureSize = decoded.size;
  m_stillPicture = std::move(decoded.stillPicture);
  m_state->frames = std::move(decoded.frames);
  if (PrepareSurface(m_pictureSize)) return true;
  // Nothing to show it on: the control stays empty.
  m_state->frames.clear();
  m_stillPicture = QImage();
  m_pictureSize = QSize();
  return false;
}

bool PicturePlayer::PrepareSurface(QSize size) {
  // The window is resized before the size is checked, even when the size will be refused.
  m_host.ResizeWindow(size);
  // A surface larger than Qt's image reader would ever allocate is refused like a failed
  // allocation.
  const std::int64_t limitBytes = std::int64_t{QImageReader::allocationLimit()} * 1024 * 1024;
  if (size.width() < 1 || size.height() < 1 ||
      (limitBytes > 0 && std::int64_t{size.width()} * size.height() * 4 > limitBytes)) {
    return false;
  }
  // An opaque format: transparent frame pixels blend over whatever the surface already holds.
  QImage surface(size, QImage::Format_RGB32);
  if (surface.isNull()) return false;
  surface.fill(m_host.MenuColor());
  {
    std::lock_guard<std::mutex> lock(m_state->lock);
    m_state->surface = std::move(surface);
    // The background colour is used for disposal 2 and for the fill when the animation wraps;
    // until then the surface shows the menu colour.
    m_state->backColor = m_host.ButtonFaceColor();
  }
  m_isReady = true;
  return true;
}

bool PicturePlayer::Draw() {
  if (!m_isReady) {
    PictureTrace("Call one of the CPictureEx::Load() member functions before calling Draw()\n");
    return false;
  }
  if (IsAnimatedGif()) {
    if (m_thread.joinable()) return true;  // already playing: one thread per control
    // ended is cleared before the thread exists, so a stop waits for this run's end and not an
    // earlier one.
    m_state->ended.Reset();
    try {
      // The thread gets its own shared_ptr copies of the state and the clock, so both outlive the
      // player if the thread is detached.
      m_thread = std::thread(&PicturePlayer::AnimationThread, m_state, m_clock);
    } catch (const std::system_error&) {
      PictureTrace("Draw: Couldn't start a GIF animation thread\n");
      return false;
    }
    return true;
  }
  if (m_stillPicture.isNull()) return false;
  {
    std::lock_guard<std::mutex> lock(m_state->lock);
    QPainter painter(&m_state->surface);
    // The still picture is drawn into the whole picture rect, under the lock that the paint code
    // also takes.
    painter.drawImage(QRect(QPoint(0, 0), m_pictureSize), m_stillPicture);
  }
  m_host.Invalidate();
  return true;
}

void PicturePlayer::StopAnimation() {
  AnimationState& state = *m_state;
  // Cleared here as well, so IsPlaying reads false at once, before the thread has ended.
  state.isPlaying = false;
  state.stopRequested = true;
  // Wakes a thread that is waiting out a frame delay.
  state.stopEvent.Set();
  if (m_thread.joinable()) {
    if (state.ended.WaitFor(m_stopTimeoutMs)) {
      m_thread.join();
    } else {
      // The thread keeps running on its own; after the handover it works only on the old state.
      m_thread.detach();
      LeaveStateToThread();
    }
  }
  // This reads m_state after any handover, so the fresh state is reset and the old one keeps its
  // stop request set.
  m_state->stopEvent.Reset();
  m_state->stopRequested = false;
}

void PicturePlayer::LeaveStateToThread() {
  // The late thread keeps the old state (its stop request stays set, so it ends at its next
  // look); the player goes on with a copy that no thread touches.
  auto fresh = std::make_shared<AnimationState>();
  AnimationState& old = *m_state;
  {
    std::lock_guard<std::mutex> lock(old.lock);
    // Deep copies, so the player's images never share pixels with those the late thread still
    // draws on.
    fresh->surface = old.surface.copy();
    fresh->savedArea = old.savedArea.copy();
    fresh->backColor = old.backColor;
    fresh->host = old.host;
    // With host set to null, the late thread's Invalidate calls no longer reach the widget.
    old.host = nullptr;
  }
  fresh->frames = old.frames;
  // The counters are atomics, so they are copied by value through load.
  fresh->frameIndex = old.frameIndex.load();
  fresh->shownFrame = old.shownFrame.load();
  m_state = std::move(fresh);
}

void PicturePlayer::Unload() {
  StopAnimation();
  m_stillPicture = QImage();
  {
    std::lock_guard<std::mutex> lock(m_state->lock);
    m_state->surface = QImage();
    m_state->savedArea = QImage();
    m_state->backColor = Qt::white;
  }
  // Done outside the lock: after the stop above, no thread uses this state's frames.
  m_state->frames.clear();
  m_state->frameIndex = 0;
  m_state->shownFrame = 0;
  m_paintRect = QRect();
  m_pictureSize = QSize();
  m_isReady = false;
  m_isGif = false;
}

QColor PicturePlayer::BackgroundColor() const {
  std::lock_guard<std::mutex> lock(m_state->lock);
  return m_state->backColor;
}

void PicturePlayer::SetBackgroundColor(const QColor& colour) {
  // Before a load there is no surface to fill.
  if (!m_isReady) return;
  std::lock_guard<std::mutex> lock(m_state->lock);
  m_state->backColor = colour;
  // The fill wipes what was drawn, so a still picture shows again only after another Draw.
  m_state->surface.fill(colour);
}

void PicturePlayer::OnPaint(QPainter& painter) const {
  std::lock_guard<std::mutex> lock(m_state->lock);
  if (m_state->surface.isNull()) return;
  // A paint rect narrower than 1 pixel means the whole picture, from the top left.
  const QRect source = m_paintRect.width() < 1 ? QRect(QPoint(0, 0), m_pictureSize) : m_paintRect;
  // Only the source rect is copied, and it is placed at the widget's origin.
  painter.drawImage(QPoint(0, 0), m_state->surface, source);
}

QImage PicturePlayer::SurfaceImage() const {
  std::lock_guard<std::mutex> lock(m_state->lock);
  return m_state->surface.copy();
}

void PicturePlayer::SetFrameClock(std::shared_ptr<FrameClock> clock) {
  if (!clock) clock = std::make_shared<SystemFrameClock>();
  m_clock = std::move(clock);
}

void PicturePlayer::AnimationThread(std::shared_ptr<AnimationState> state,
                                    std::shared_ptr<FrameClock> clock) {
  // Set by the thread itself, so IsPlaying may still read false just after Draw returns.
  state->isPlaying = true;
  AnimationLoop(*state, *clock);
  state->isPlaying = false;
  // Set last, after isPlaying is cleared, so a stop that waits on it sees a thread that has
  // finished.
  state->ended.Set();
}

void PicturePlayer::AnimationLoop(AnimationState& state, FrameClock& clock) {
  const auto& frames = state.frames;
  const int frameCount = static_cast<int>(frames.size());
  if (frameCount == 0) return;

  // Resuming after a stop: undo the disposal of the frame that was left on the surface.
  {
    const PictureFrame& frame = frames[static_cast<std::size_t>(state.frameIndex.load())];
    std::lock_guard<std::mutex> lock(state.lock);
    // Disposal 2 restores the background; disposal 3 puts back the area saved before that frame
    // was drawn.
    if (frame.disposal == 2) {
      Fill(state.surface, FrameRect(frame), state.backColor);
    } else if (frame.disposal == 3 && !state.savedArea.isNull()) {
      CopyInto(state.surface, FrameRect(frame), state.savedArea);
      state.savedArea = QImage();
    }
  }

  while (!state.stopRequested) {
    const PictureFrame& frame = frames[static_cast<std::size_t>(state.frameIndex.load())];
    const QRect rect = FrameRect(frame);
    if (!frame.picture.isNull()) {
      {
        std::lock_guard<std::mutex> lock(state.lock);
        // The area under a disposal-3 frame is saved before drawing, to be put back after its
        // delay.
        if (frame.disposal == 3) state.savedArea = state.surface.copy(rect);
        QPainter painter(&state.surface);
        painter.drawImage(rect, frame.picture);
        painter.end();
        // Called with the lock held; host is null once the thread has been cut off.
        if (state.host) state.host->Invalidate();
      }
      if (state.stopRequested) return;
      // The result is ignored; stopRequested alone decides what happens next.
      clock.WaitFrameDelay(state.stopEvent, FrameWaitMs(frame.delay));
      // A stop during the delay returns with the frame still shown and its disposal not yet
      // applied.
      if (state.stopRequested) return;
      std::lock_guard<std::mutex> lock(state.lock);
      if (frame.disposal == 2) {
        Fill(state.surface, rect, state.backColor);
      } else if (frame.disposal == 3 && !state.savedArea.isNull()) {
        CopyInto(state.surface, rect, state.savedArea);
        state.savedArea = QImage();
      }
    }
    int next = state.frameIndex.load() + 1;
    // After the last frame the whole surface is cleared. For example, with 3 frames, index 2 wraps
    // to 0.
    if (next == frameCount) {
      next = 0;
      std::lock_guard<std::mutex> lock(state.lock);
      Fill(state.surface, state.surface.rect(), state.backColor);
    }
    state.frameIndex = next;
    // shownFrame follows frameIndex and names the frame that is drawn next.
    state.shownFrame = next;
  }
}

}  // namespace tarrowby
