#pragma once

#include "highdpi.h"

#include <QCheckBox>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QWidget>

#include <memory>

// Thin subclasses of Qt widgets whose geometry setters pass every rectangle
// and size through KyHiDPI, so forms written in pixel constants follow the
// scale percentage. The setters hide (do not override) the Qt ones: a call
// through a Qt base pointer is not scaled.

class KyLabel : public QLabel
{
    Q_OBJECT
public:
    explicit KyLabel(QWidget *parent = nullptr);
    KyLabel(const QString &text, QWidget *parent = nullptr);
    void setGeometry(const QRect &rect) { QLabel::setGeometry(KyHiDPI(rect)); }
};

class KyFrame : public QFrame
{
    Q_OBJECT
public:
    explicit KyFrame(QWidget *parent = nullptr)
        : QFrame(parent)
    {}
    void setGeometry(const QRect &rect) { QFrame::setGeometry(KyHiDPI(rect)); }
    void resize(const QSize &size) { QFrame::resize(KyHiDPI(size)); }
};

// Scales a minimum or maximum size; Qt's "unlimited" passes unchanged.
QSize scaledLimit(const QSize &size);

class KyWidget : public QWidget
{
    Q_OBJECT
public:
    explicit KyWidget(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    void setGeometry(const QRect &rect) { QWidget::setGeometry(KyHiDPI(rect)); }
    void setMinimumSize(const QSize &size) { QWidget::setMinimumSize(scaledLimit(size)); }
    void setMaximumSize(const QSize &size) { QWidget::setMaximumSize(scaledLimit(size)); }
signals:
    void resizeSignal(int width, int height);
};

// Tells its size by signal: at once when resized through resize(), and again
// when the resize event arrives.
class ResizeWidget : public QWidget
{
    Q_OBJECT
public:
    explicit ResizeWidget(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    void resize(int width, int height);
signals:
    void resizeSignal(int width, int height);

protected:
    void resizeEvent(QResizeEvent *event) override;
};

class KyPushButton : public QPushButton
{
    Q_OBJECT
public:
    explicit KyPushButton(QWidget *parent = nullptr)
        : QPushButton(parent)
    {}
    void setGeometry(const QRect &rect) { QPushButton::setGeometry(KyHiDPI(rect)); }
    void setMaximumSize(const QSize &size) { QPushButton::setMaximumSize(scaledLimit(size)); }
};

class KyGroupBox : public QGroupBox
{
    Q_OBJECT
public:
    explicit KyGroupBox(QWidget *parent = nullptr)
        : QGroupBox(parent)
    {}
    void setGeometry(const QRect &rect) { QGroupBox::setGeometry(KyHiDPI(rect)); }
};

class KyToolButton : public QToolButton
{
    Q_OBJECT
public:
    explicit KyToolButton(QWidget *parent = nullptr)
        : QToolButton(parent)
    {}
    void setGeometry(const QRect &rect) { QToolButton::setGeometry(KyHiDPI(rect)); }
};

class KyCheckBox : public QCheckBox
{
    Q_OBJECT
public:
    explicit KyCheckBox(QWidget *parent = nullptr)
        : QCheckBox(parent)
    {}
    void setGeometry(const QRect &rect) { QCheckBox::setGeometry(KyHiDPI(rect)); }
};

class KySlider : public QSlider
{
    Q_OBJECT
public:
    explicit KySlider(QWidget *parent = nullptr)
        : QSlider(parent)
    {}
    void setGeometry(const QRect &rect) { QSlider::setGeometry(KyHiDPI(rect)); }
};

// A label that draws a text centred over a fixed background image.
class RLabel : public KyLabel
{
    Q_OBJECT
public:
    explicit RLabel(QWidget *parent = nullptr, KyPixmap *image = nullptr);
    // Neither requests a repaint: the owner repaints when it is ready.
    void setText(const QString &text) { m_text = text; }
    QString text() const { return m_text; }
    void setPixmap(const KyPixmap &image);
    // The owner is ready: repaints when the text is not the one last drawn.
    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QString m_drawnText;
    bool m_drawn = false;
    std::unique_ptr<KyPixmap> m_image;
};
