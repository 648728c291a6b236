/*
 * Keeps the pause button square at the record button's height whenever the record button is
 * resized, and opens a button's stored address with the desktop's handler when it is pressed.
 */
#include "shell/url_push_button.hpp"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QResizeEvent>

#include "main-window/window_basic_main.hpp"
#include "shell/vyn_app.hpp"

void RecordButton::resizeEvent(QResizeEvent *event)
{
    // The pause button exists only while a recording that can pause runs.
    auto *main = qobject_cast<VYNBasic *>(App()->GetMainWindow());
    if (QPushButton *pause = main ? main->pauseButton.data() : nullptr) {
        int h = height();
        // Setting both the minimum and maximum to the height fixes the size: a 30-pixel-high
        // record button gives a 30 by 30 pause button.
        if (pause->width() != h || pause->height() != h) {
            pause->setMinimumSize(h, h);
            pause->setMaximumSize(h, h);
        }
    }
    event->accept();
}

void UrlPushButton::setTargetUrl(QUrl url)
{
    setToolTip(url.toString());
    m_targetUrl = std::move(url);
}

QUrl UrlPushButton::targetUrl()
{
    return m_targetUrl;
}

void UrlPushButton::mousePressEvent(QMouseEvent *event)
{
    Q_UNUSED(event);
    // An empty address opens nothing, and the press never reaches the base class's handler.
    if (!m_targetUrl.isEmpty())
        QDesktopServices::openUrl(m_targetUrl);
}
