#pragma once
// The row of a frame-rate property: a rate picked from a list of common and
// supported rates, typed as a fraction inside the supported ranges, or one
// of the property's named options.

#include <QWidget>
#include <utility>
#include <vector>

#include <vyn.hpp>

class QComboBox;
class QLabel;
class QStackedWidget;
class SpinBoxIgnoreScroll;

struct frame_rate_tag {
    enum tag_type {
        SIMPLE,
        RATIONAL,
        USER,
    } type = SIMPLE;
    const char *val = nullptr;

    frame_rate_tag() = default;
    explicit frame_rate_tag(tag_type type) : type(type) {}
    explicit frame_rate_tag(const char *val) : type(USER), val(val) {}

    static frame_rate_tag simple() { return frame_rate_tag{SIMPLE}; }
    static frame_rate_tag rational() { return frame_rate_tag{RATIONAL}; }
};
Q_DECLARE_METATYPE(frame_rate_tag)
Q_DECLARE_METATYPE(media_frames_per_second)

using frame_rate_range_t = std::pair<media_frames_per_second, media_frames_per_second>;
using frame_rate_ranges_t = std::vector<frame_rate_range_t>;

class VYNFrameRatePropertyWidget : public QWidget
{
    Q_OBJECT

public:
    frame_rate_ranges_t fps_ranges;

    QComboBox *modeSelect = nullptr;
    QStackedWidget *modeDisplay = nullptr;

    QWidget *labels = nullptr;
    QLabel *currentFPS = nullptr;
    QLabel *timePerFrame = nullptr;
    QLabel *minLabel = nullptr;
    QLabel *maxLabel = nullptr;

    QComboBox *simpleFPS = nullptr;

    QComboBox *fpsRange = nullptr;
    SpinBoxIgnoreScroll *numEdit = nullptr;
    SpinBoxIgnoreScroll *denEdit = nullptr;

    bool updating = false;

    const char *name = nullptr;
    vyn_data_t *settings = nullptr;

    QLabel *warningLabel = nullptr;

    VYNFrameRatePropertyWidget() = default;
};

void UpdateFPSLabels(VYNFrameRatePropertyWidget *w);
