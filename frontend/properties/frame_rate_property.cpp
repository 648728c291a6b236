/*
 * Builds the frame-rate row of the properties view and keeps its three modes in step with the
 * stored setting. AddFrameRate reads the property's supported ranges and named options, fills a
 * mode combo over a stacked widget with one page per mode, and picks the starting mode from what
 * the stored value matches. FrameRateChanged writes the current mode's rate or option into the
 * settings and mirrors a rate into the other page's controls while the widget's updating flag is
 * set, which the signal handlers check so those writes report no change. UpdateFPSLabels redraws
 * rate, interval and range bounds from the settings.
 */
#include "properties/frame_rate_property.hpp"
#include "properties/properties_view.hpp"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "shell/slider_ignore_scroll.hpp"
#include "shell/vyn_app.hpp"

namespace
{

// A rate shown by its name in the simple list, paired with its exact fraction.
struct common_frame_rate {
    const char *fps_name;
    media_frames_per_second fps;
};

// Ordered from fastest to slowest; AddFPSRanges relies on that order when it slots range endpoints
// between these entries. The fractional rates are exact x000/1001 fractions, so 59.94 is exactly
// 60000/1001.
const common_frame_rate common_fps[] = {
    {"60", {60, 1}},          {"59.94", {60000, 1001}}, {"50", {50, 1}}, {"48", {48, 1}},           {"30", {30, 1}},
    {"29.97", {30000, 1001}}, {"25", {25, 1}},          {"24", {24, 1}}, {"23.976", {24000, 1001}},
};

// Seconds per frame, e.g. {30000, 1001} gives 1001/30000, about 0.033367.
double Interval(media_frames_per_second fps)
{
    return double(fps.denominator) / double(fps.numerator);
}

// Frames per second, the inverse of Interval, e.g. {24000, 1001} is about 23.976.
double Rate(media_frames_per_second fps)
{
    return double(fps.numerator) / double(fps.denominator);
}

// Exact fraction equality: {60, 1} and {120, 2} differ, so a rate written as another fraction does
// not match a list entry.
bool operator==(const media_frames_per_second &a, const media_frames_per_second &b)
{
    return a.numerator == b.numerator && a.denominator == b.denominator;
}

// A range is (min rate, max rate); compared as intervals the bounds swap, so the max rate's
// shorter interval is the lower bound. Both ends count: for range {24/1, 60/1}, 30/1 gives 0.0333,
// which lies between 0.0167 and 0.0417.
bool InRange(const frame_rate_range_t &range, media_frames_per_second fps)
{
    double v = Interval(fps);
    return Interval(range.second) <= v && v <= Interval(range.first);
}

// False when the property lists no ranges.
bool InAnyRange(const frame_rate_ranges_t &ranges, media_frames_per_second fps)
{
    for (const auto &range : ranges) {
        if (InRange(range, fps))
            return true;
    }
    return false;
}

// Plain decimal text of the rate, used for unnamed list entries and range bounds.
QString Decimal(media_frames_per_second fps)
{
    return QStringLiteral("%1").arg(Rate(fps), 0, 'g', -1);
}

using offered_rate = std::pair<const char *, media_frames_per_second>;

void AddFPSRanges(std::vector<offered_rate> &items, const frame_rate_ranges_t &ranges)
{
    auto InsertFPS = [&](media_frames_per_second fps) {
        double fps_f = Rate(fps);
        auto end = items.end();
        auto it = items.begin();
        for (; it != end; ++it) {
            double item_f = Rate(it->second);
            // Near-equal rates make one entry: 60000/1001 is dropped when 59.94 is listed, but 60
            // and 59.94, 0.06 apart, both stay.
            if (std::abs(item_f - fps_f) < 0.01)
                return;
            // Entries are descending, so the first slower one marks the insertion point; when none
            // is slower, it stays at end and the rate is appended.
            if (item_f < fps_f)
                break;
        }
        items.insert(it, {nullptr, fps});
    };

    for (const auto &range : ranges) {
        InsertFPS(range.first);
        InsertFPS(range.second);
    }
}

} // namespace

// Refreshes the info labels from the settings rather than from the widgets, so they show the value
// last written, not an unsaved range choice.
void UpdateFPSLabels(VYNFrameRatePropertyWidget *w)
{
    frame_rate_tag tag = w->modeSelect->currentData().value<frame_rate_tag>();
    bool rational = tag.type == frame_rate_tag::RATIONAL;
    size_t range = (size_t)w->fpsRange->currentIndex();
    // Bounds show only in rational mode with a valid selected range; with no ranges the range
    // combo's index is -1 and they stay hidden.
    if (rational && w->fpsRange->currentIndex() >= 0 && range < w->fps_ranges.size()) {
        const auto &r = w->fps_ranges[range];
        w->minLabel->setText(QStringLiteral("Min FPS: %1/%2").arg(r.first.numerator).arg(r.first.denominator));
        w->maxLabel->setText(QStringLiteral("Max FPS: %1/%2").arg(r.second.numerator).arg(r.second.denominator));
        w->minLabel->setVisible(true);
        w->maxLabel->setVisible(true);
    } else {
        w->minLabel->setVisible(false);
        w->maxLabel->setVisible(false);
    }

    vyn_data_item_t *item = vyn_data_item_byname(w->settings, w->name);
    media_frames_per_second fps{};
    const char *option = nullptr;
    bool has_fps = false;
    {
        media_frames_per_second auto_fps{};
        const char *auto_option = nullptr;
        // An auto-selected rate takes precedence over the stored one; either counts only as a full
        // rate with no option and a nonzero numerator and denominator.
        if (vyn_data_item_get_autoselect_frames_per_second(item, &auto_fps, &auto_option) && !auto_option &&
            auto_fps.numerator && auto_fps.denominator) {
            fps = auto_fps;
            has_fps = true;
        }
        media_frames_per_second stored{};
        if (vyn_data_item_get_frames_per_second(item, &stored, &option) && !option && stored.numerator &&
            stored.denominator && !has_fps) {
            fps = stored;
            has_fps = true;
        }
    }

    if (has_fps) {
        w->currentFPS->setVisible(true);
        w->timePerFrame->setVisible(true);
        w->currentFPS->setText(QStringLiteral("FPS: %1").arg(Decimal(fps)));
        w->timePerFrame->setText(QStringLiteral("Frame Interval: %1\u00a0ms").arg(Interval(fps) * 1000.0, 0, 'g', -1));

        // A stored option is always accepted; a rate must lie in one of the property's ranges, so
        // with no ranges any rate turns the label red.
        bool valid = option || InAnyRange(w->fps_ranges, fps);
        if (w->warningLabel)
            w->warningLabel->setStyleSheet(valid ? "" : "QLabel { color: red; }");
    } else {
        w->currentFPS->setVisible(false);
        w->timePerFrame->setVisible(false);
        // Neither a usable rate nor an option, e.g. a stored 0/0 from the empty simple entry,
        // marks the row red.
        if (!option && w->warningLabel)
            w->warningLabel->setStyleSheet("QLabel { color: red; }");
    }

    vyn_data_item_release(&item);
}

// Each mode has its own page; the mode combo's data is a frame_rate_tag that tells
// FrameRateChanged which page's controls to read.
void VYNPropertiesView::AddFrameRate(vyn_property_t *prop, bool &warning, QFormLayout *layout, QLabel *&label)
{
    const char *name = vyn_property_name(prop);
    bool enabled = vyn_property_enabled(prop);
    const char *long_desc = vyn_property_long_description(prop);
    QString tooltip = QString::fromUtf8(long_desc ? long_desc : "");
    const char *desc = vyn_property_description(prop);

    vyn_data_item_t *item = vyn_data_item_byname(settings, name);
    media_frames_per_second stored{};
    const char *stored_option = nullptr;
    bool got = vyn_data_item_get_frames_per_second(item, &stored, &stored_option);
    // has_fps means the setting holds a rate rather than an option; that rate may still be 0/0.
    bool has_fps = got && !stored_option;

    auto *widget = new VYNFrameRatePropertyWidget();
    size_t range_count = vyn_property_frame_rate_fps_ranges_count(prop);
    for (size_t i = 0; i < range_count; i++)
        widget->fps_ranges.emplace_back(vyn_property_frame_rate_fps_range_min(prop, i),
                                        vyn_property_frame_rate_fps_range_max(prop, i));

    QHBoxLayout *hlayout = new QHBoxLayout(widget);
    hlayout->setContentsMargins(0, 0, 0, 0);

    // Mode combo order: 0 simple, 1 rational, then a separator and the options from index 3 on.
    // The first addItem makes index 0 current.
    auto *combo = widget->modeSelect = new QComboBox();
    combo->addItem(QTStr("Basic.PropertiesView.FPS.Simple"), QVariant::fromValue(frame_rate_tag::simple()));
    combo->addItem(QTStr("Basic.PropertiesView.FPS.Rational"), QVariant::fromValue(frame_rate_tag::rational()));
    combo->setToolTip(tooltip);

    bool option_found = false;
    size_t option_count = vyn_property_frame_rate_options_count(prop);
    if (option_count)
        combo->insertSeparator(combo->count());
    for (size_t i = 0; i < option_count; i++) {
        const char *opt_name = vyn_property_frame_rate_option_name(prop, i);
        const char *opt_desc = vyn_property_frame_rate_option_description(prop, i);
        combo->addItem(QString::fromUtf8(opt_desc ? opt_desc : ""), QVariant::fromValue(frame_rate_tag{opt_name}));
        // The stored option selects its entry by name, and that choice later overrides the
        // rate-based page choices.
        if (stored_option && opt_name && strcmp(stored_option, opt_name) == 0) {
            combo->setCurrentIndex(combo->count() - 1);
            option_found = true;
        }
    }
    hlayout->addWidget(combo, 0, Qt::AlignTop);

    auto *stack = widget->modeDisplay = new QStackedWidget();

    // Simple page.
    QWidget *simplePage = new QWidget();
    simplePage->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    QVBoxLayout *simpleLayout = new QVBoxLayout(simplePage);
    simpleLayout->setContentsMargins(0, 0, 0, 0);
    auto *simple = widget->simpleFPS = new QComboBox();
    // An empty first entry with a 0/0 rate, left selected when no offered rate matches the stored
    // one.
    simple->addItem("", QVariant::fromValue(media_frames_per_second{}));

    bool simple_found = false;
    // The simple list is built only when the property gives ranges; otherwise it holds the empty
    // entry alone.
    if (!widget->fps_ranges.empty()) {
        std::vector<offered_rate> items;
        for (const auto &common : common_fps) {
            // A common rate is offered when a range contains it; failing that, when its interval
            // is within 0.001% of a range endpoint, the endpoint's own fraction is offered under
            // the common name. E.g. 29.97 (30000/1001) against a range topping at 2997/100:
            // 29.97003 is just above the range, the intervals differ by about 0.0001%, so 2997/100
            // is listed as 29.97.
            double v = Interval(common.fps);
            double tol = v * 0.00001;
            bool offered = false;
            media_frames_per_second rate = common.fps;
            for (const auto &range : widget->fps_ranges) {
                if (InRange(range, common.fps)) {
                    rate = common.fps;
                    offered = true;
                    break;
                }
                // Endpoint matches do not stop the loop, so a later range that contains the common
                // rate still restores the exact common fraction.
                if (std::abs(v - Interval(range.second)) < tol) {
                    rate = range.second;
                    offered = true;
                } else if (std::abs(v - Interval(range.first)) < tol) {
                    rate = range.first;
                    offered = true;
                }
            }
            if (offered)
                items.emplace_back(common.fps_name, rate);
        }

        AddFPSRanges(items, widget->fps_ranges);

        for (const auto &entry : items) {
            QString text = entry.first ? QString::fromUtf8(entry.first) : Decimal(entry.second);
            simple->addItem(text, QVariant::fromValue(entry.second));
            // Only an exact fraction match selects an entry.
            if (has_fps && entry.second == stored) {
                simple->setCurrentIndex(simple->count() - 1);
                simple_found = true;
            }
        }
    }
    simpleLayout->addWidget(simple, 0, Qt::AlignTop);
    stack->addWidget(simplePage);
    // Simple mode starts when the stored rate is listed there and no option matched.
    if (simple_found && !option_found) {
        stack->setCurrentIndex(0);
        combo->setCurrentIndex(0);
    }

    // Rational page.
    QWidget *rationalPage = new QWidget();
    rationalPage->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    QFormLayout *rationalLayout = new QFormLayout(rationalPage);
    rationalLayout->setContentsMargins(0, 0, 0, 0);
    rationalLayout->setSpacing(4);

    auto *rangeCombo = widget->fpsRange = new QComboBox();
    bool range_found = false;
    // Each range entry carries its index into fps_ranges; the last range containing the stored
    // rate ends up selected.
    for (size_t i = 0; i < widget->fps_ranges.size(); i++) {
        const auto &range = widget->fps_ranges[i];
        rangeCombo->addItem(QStringLiteral("%1 - %2").arg(Decimal(range.first), Decimal(range.second)), (int)i);
        if (has_fps && InRange(range, stored)) {
            rangeCombo->setCurrentIndex(rangeCombo->count() - 1);
            range_found = true;
        }
    }
    rationalLayout->addRow(QTStr("Basic.PropertiesView.FPS.ValidFPSRanges"), rangeCombo);

    widget->numEdit = new SpinBoxIgnoreScroll();
    widget->denEdit = new SpinBoxIgnoreScroll();
    // Zero is allowed so a cleared 0/0 rate can be shown; stored values are uint32_t parts cast to
    // int.
    widget->numEdit->setRange(0, INT_MAX);
    widget->denEdit->setRange(0, INT_MAX);
    if (has_fps) {
        widget->numEdit->setValue((int)stored.numerator);
        widget->denEdit->setValue((int)stored.denominator);
    }
    rationalLayout->addRow(QTStr("Basic.Settings.Video.Numerator"), widget->numEdit);
    rationalLayout->addRow(QTStr("Basic.Settings.Video.Denominator"), widget->denEdit);
    stack->addWidget(rationalPage);

    // Rational mode starts when the stored rate lies in a range but has no entry in the simple
    // list.
    if (!option_found && !simple_found && range_found) {
        stack->setCurrentIndex(1);
        combo->setCurrentIndex(1);
    }

    // Option page.
    stack->addWidget(new QWidget());
    // Page 2 stays empty because an option needs no further input; the mode combo already sits on
    // the option's entry.
    if (option_found) {
        stack->setCurrentIndex(2);
    } else if (!simple_found && !range_found) {
        int index = has_fps ? 1 : 0;
        stack->setCurrentIndex(index);
        combo->setCurrentIndex(index);
        warning = true;
    }

    hlayout->addWidget(stack, 0, Qt::AlignTop);

    widget->labels = new QWidget();
    widget->labels->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    QVBoxLayout *labelLayout = new QVBoxLayout(widget->labels);
    labelLayout->setContentsMargins(0, 0, 0, 0);
    // Placeholder texts; UpdateFPSLabels replaces them once the row is set up.
    widget->currentFPS = new QLabel("FPS: 22");
    widget->timePerFrame = new QLabel("Frame Interval: 0.123\u00a0ms");
    widget->minLabel = new QLabel("Min FPS: 1/1");
    widget->maxLabel = new QLabel("Max FPS: 2/1");
    widget->minLabel->setHidden(true);
    widget->maxLabel->setHidden(true);
    widget->minLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    widget->maxLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    labelLayout->addWidget(widget->currentFPS);
    labelLayout->addWidget(widget->timePerFrame);
    labelLayout->addWidget(widget->minLabel);
    labelLayout->addWidget(widget->maxLabel);
    hlayout->addWidget(widget->labels, 0, Qt::AlignTop);

    vyn_data_item_release(&item);

    WidgetInfo *info = new WidgetInfo(this, prop, widget);
    widget->setToolTip(tooltip);
    // UpdateFPSLabels reads the setting through these, so they are set before its first call
    // below.
    widget->name = name;
    widget->settings = settings;

    widget->modeSelect->setEnabled(enabled);
    widget->simpleFPS->setEnabled(enabled);
    widget->fpsRange->setEnabled(enabled);
    widget->numEdit->setEnabled(enabled);
    widget->denEdit->setEnabled(enabled);

    // The row label doubles as warningLabel, which UpdateFPSLabels recolours; it is also returned
    // through label for AddProperty's styling.
    label = widget->warningLabel = new QLabel(QString::fromUtf8(desc ? desc : ""));
    layout->addRow(label, widget);
    children.emplace_back(info);

    UpdateFPSLabels(widget);
    widget->modeSelect->setToolTip(tooltip);
    widget->modeDisplay->setToolTip(tooltip);

    auto stackedWidget = widget->modeDisplay;
    // The page follows the mode even during FrameRateChanged's own updates; any index past the
    // last page, each option entry, shows the option page. Only a change made without updating set
    // is reported.
    connect(widget->modeSelect, &QComboBox::currentIndexChanged, widget, [=](int index) {
        if (index == -1)
            return;
        stackedWidget->setCurrentIndex(std::min(index, stackedWidget->count() - 1));
        if (widget->updating)
            return;
        UpdateFPSLabels(widget);
        info->ControlChanged();
    });
    connect(widget->simpleFPS, &QComboBox::currentIndexChanged, widget, [=](int) {
        if (widget->updating)
            return;
        info->ControlChanged();
    });
    // Choosing a range changes only the Min/Max labels, not the setting.
    connect(widget->fpsRange, &QComboBox::currentIndexChanged, widget, [=](int) {
        if (widget->updating)
            return;
        UpdateFPSLabels(widget);
    });
    // Each spin box edit counts as a change of the row on its own.
    auto onValue = [=](int) {
        if (widget->updating)
            return;
        info->ControlChanged();
    };
    connect(widget->numEdit, &QSpinBox::valueChanged, widget, onValue);
    connect(widget->denEdit, &QSpinBox::valueChanged, widget, onValue);
}

// Returns false when the row is not a frame-rate widget or the chosen value equals the stored one,
// true after writing a new value. It reads the current mode's controls and mirrors a rate into the
// other mode's controls.
bool WidgetInfo::FrameRateChanged(const char *setting)
{
    auto *w = qobject_cast<VYNFrameRatePropertyWidget *>(widget);
    if (!w)
        return false;

    QVariant data = w->modeSelect->currentData();
    if (!data.canConvert<frame_rate_tag>())
        return false;
    frame_rate_tag tag = data.value<frame_rate_tag>();

    // Raises updating for the whole call so the setValue and setCurrentIndex calls below report no
    // changes back; on every return path it releases the item and lowers the flag.
    struct Sync {
        VYNFrameRatePropertyWidget *w;
        vyn_data_item_t *item = nullptr;
        explicit Sync(VYNFrameRatePropertyWidget *w) : w(w) { w->updating = true; }
        ~Sync()
        {
            vyn_data_item_release(&item);
            w->updating = false;
        }
    } sync(w);

    vyn_data_t *settings = view->settings;
    if (!vyn_data_has_user_value(settings, setting))
        vyn_data_set_obj(settings, setting, nullptr);

    sync.item = vyn_data_item_byname(settings, setting);
    media_frames_per_second stored{};
    const char *stored_option = nullptr;
    bool got = vyn_data_item_get_frames_per_second(sync.item, &stored, &stored_option);
    bool has_fps = got && !stored_option;

    switch (tag.type) {
    case frame_rate_tag::SIMPLE: {
        QVariant v = w->simpleFPS->currentData();
        if (!v.canConvert<media_frames_per_second>())
            return false;
        media_frames_per_second fps = v.value<media_frames_per_second>();
        // Picking the entry that is already stored changes nothing.
        if (has_fps && fps == stored)
            return false;
        vyn_data_item_set_frames_per_second(&sync.item, fps, nullptr);
        // A real rate selects the first range that contains it and copies the fraction into the
        // spin boxes; the empty 0/0 entry zeroes them.
        if (fps.numerator && fps.denominator) {
            for (int i = 0; i < w->fpsRange->count(); i++) {
                size_t r = (size_t)w->fpsRange->itemData(i).toInt();
                if (r < w->fps_ranges.size() && InRange(w->fps_ranges[r], fps)) {
                    w->fpsRange->setCurrentIndex(i);
                    break;
                }
            }
            w->numEdit->setValue((int)fps.numerator);
            w->denEdit->setValue((int)fps.denominator);
        } else {
            w->numEdit->setValue(0);
            w->denEdit->setValue(0);
        }
        break;
    }
    case frame_rate_tag::RATIONAL: {
        media_frames_per_second fps{(uint32_t)w->numEdit->value(), (uint32_t)w->denEdit->value()};
        // A zero numerator or denominator is written even when it equals the stored value.
        if (has_fps && fps.numerator && fps.denominator && fps == stored)
            return false;
        vyn_data_item_set_frames_per_second(&sync.item, fps, nullptr);
        // Index 0 is the empty entry, shown when no simple entry has exactly this fraction, e.g.
        // 120/2 while 60/1 is listed.
        int index = 0;
        if (fps.numerator && fps.denominator) {
            for (int i = 0; i < w->simpleFPS->count(); i++) {
                if (w->simpleFPS->itemData(i).value<media_frames_per_second>() == fps) {
                    index = i;
                    break;
                }
            }
        }
        w->simpleFPS->setCurrentIndex(index);
        break;
    }
    case frame_rate_tag::USER:
        if (tag.val && stored_option && strcmp(tag.val, stored_option) == 0)
            return false;
        // An option is stored with a 0/0 rate beside its name.
        vyn_data_item_set_frames_per_second(&sync.item, media_frames_per_second{}, tag.val);
        break;
    default:
        break;
    }

    // Labels are redrawn from the value just written, while updating is still set.
    UpdateFPSLabels(w);
    return true;
}
