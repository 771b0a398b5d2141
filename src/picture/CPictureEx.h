#pragma once
// The animated picture control: a child widget that shows one picture, loaded from a memory
// block, a file or a program resource. A GIF of two or more frames plays as an animation on a
// thread of the control's own until it is stopped; anything else is drawn once. Painting only
// copies the off-screen surface that the player composes.
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "PictureHost.h"
#include "PicturePlayer.h"

namespace tarrowby {

class CPictureEx : public QWidget {
  Q_OBJECT

 public:
  explicit CPictureEx(QWidget* parent = nullptr);
  ~CPictureEx() override;

  // The picture in a memory block, which is not kept.
  bool Load(const void* block, std::int64_t size);
  // The whole file; a file that cannot be read leaves the previous picture loaded.
  bool Load(const QString& fileName);
  // A program resource: the Qt resource ":/<type>/<name>", e.g. ("165", "ANIM").
  bool Load(const QString& resourceName, const QString& resourceType);

  bool Draw() { return m_player.Draw(); }
  void StopAnimation() { m_player.StopAnimation(); }
  void Unload() { m_player.Unload(); }

  bool IsGif() const { return m_player.IsGif(); }
  bool IsAnimatedGif() const { return m_player.IsAnimatedGif(); }
  bool IsPlaying() const { return m_player.IsPlaying(); }
  int FrameCount() const { return m_player.FrameCount(); }
  QSize PictureSize() const { return m_player.PictureSize(); }
  QColor BackgroundColor() const { return m_player.BackgroundColor(); }
  QRect GetPaintRect() const { return m_player.GetPaintRect(); }
  int ShownFrame() const { return m_player.ShownFrame(); }
  void SetBackgroundColor(const QColor& colour);
  void SetPaintRect(const QRect& rect);

  // A copy of the off-screen surface.
  QImage SurfaceImage() const { return m_player.SurfaceImage(); }
  // For tests: the clock the animation waits with, and how long a stop waits for the thread.
  void SetFrameClock(std::shared_ptr<FrameClock> clock) {
    m_player.SetFrameClock(std::move(clock));
  }
  void SetStopTimeout(std::uint32_t milliseconds) { m_player.SetStopTimeout(milliseconds); }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The player's view of this widget; lives as long as the player.
  class WidgetHost : public PictureHost {
   public:
    explicit WidgetHost(CPictureEx& control) : m_control(control) {}
    void ResizeWindow(QSize size) override;
    void Invalidate() override;
    QColor ButtonFaceColor() const override;
    QColor MenuColor() const override;

   private:
    CPictureEx& m_control;
  };

  WidgetHost m_host;
  PicturePlayer m_player;
};

}  // namespace tarrowby
