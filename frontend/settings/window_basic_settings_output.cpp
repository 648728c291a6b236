// The Output page: simple and advanced mode, recording, custom FFmpeg output,
// audio tracks and the replay buffer. The loader fills the encoder lists for the chosen service
// first, then each mode's widgets from the profile; the reactions below only
// adjust other widgets, so they may run while the loader fills the page.

#include "settings/window_basic_settings.hpp"

#include <QCompleter>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include <vyn-frontend-api.h>

#include "main-window/window_basic_main.hpp"
#include "outputs/audio_encoders.hpp"
#include "outputs/encoder_fallback.hpp"
#include "outputs/simple_encoders.hpp"
#include "properties/properties_view.hpp"
#include "shell/ff_util.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"
#include "ui_window_basic_settings.h"

namespace
{

// QString::toStdString encodes as UTF-8, which is the form the engine's C functions take for
// encoder names and types; callers keep the returned string alive while they use its c_str().
std::string Utf8Text(const QString &text)
{
    return text.toStdString();
}

// The leading decimal number of a bitrate text such as "2500 Kbps"; 0 when
// there is none.
int BitrateOfText(const QString &text)
{
    // Only the text before the first space is parsed: "2500 Kbps" gives "2500", so 2500; text with
    // no space is parsed whole, so "160" gives 160; text that is not a number fails toInt and
    // gives 0.
    bool ok = false;
    int value = text.split(' ').first().toInt(&ok);
    return ok ? value : 0;
}

// Megabytes that `seconds` of output at `kbps` kbit/s take, at least 1.
int64_t ReplayMemoryMB(int kbps, int seconds)
{
    // kbit/s × seconds × 125 gives bytes, since one kbit is 125 bytes; dividing by 1048576 gives
    // whole MiB, rounded down. For example, 2660 kbps for 20 s is 2660 × 20 × 125 = 6,650,000
    // bytes, which gives 6. The product is computed in int64_t, so large bitrates or long buffers
    // do not wrap an int.
    int64_t memMB = (int64_t(kbps) * seconds * 125) / 1048576;
    // A buffer worth less than one MiB, including one at 0 kbps, still reports 1.
    return memMB < 1 ? 1 : memMB;
}

// True only for the exact layout names listed. Null, mono, stereo and any other text count as not
// surround, and the loaders then cap the audio bitrate lists at 320.
bool ChannelSetupIsSurround(const char *speakers)
{
    if (!speakers)
        return false;
    for (const char *layout : {"2.1", "4.0", "4.1", "5.1", "7.1"})
        if (strcmp(speakers, layout) == 0)
            return true;
    return false;
}

// Maps the simple stream encoder's family to the key under "SimpleOutput" that holds its preset.
// The save writes the preset box's data under this key, so each family keeps its own preset. Any
// family not listed, including the software one, uses "Preset".
const char *SimplePresetKey(const QString &family)
{
    if (family == "qsv")
        return "QSVPreset";
    if (family == "nvenc" || family == "nvenc_av1" || family == "nvenc_hevc")
        return "NVENCPreset2";
    if (family == "amd_hevc" || family == "amd")
        return "AMDPreset";
    if (family == "apple_h264")
        return "ApplePreset";
    return "Preset";
}

// The form layout that holds `widget` in one of its rows; null outside one.
QFormLayout *FormHolding(QWidget *widget)
{
    // getWidgetPosition leaves row at -1 when the widget is not a direct item of the form. So a
    // parent whose layout is a form, but which holds the widget in a nested layout, also gives
    // null.
    QWidget *parent = widget->parentWidget();
    auto *form = qobject_cast<QFormLayout *>(parent ? parent->layout() : nullptr);
    int row = -1;
    QFormLayout::ItemRole role;
    if (form)
        form->getWidgetPosition(widget, &row, &role);
    return row != -1 ? form : nullptr;
}

// A note under a control, its text wrapped to the width the layout gives
// it. Its size hint is the height of the text at that width: the settings
// pages put their forms in boxes of a fixed height, which give each row its
// size hint, and a plain wrapped label's hint assumes a width of its own
// that cut lines off in a narrower column.
class WrappedNote : public QLabel
{
public:
    WrappedNote(const QString &text, QWidget *parent) : QLabel(text, parent) { setWordWrap(true); }

    // With no height-for-width, the layout sizes the row from sizeHint, which AtWidth already
    // computes for the label's current width.
    bool hasHeightForWidth() const override { return false; }
    QSize sizeHint() const override { return AtWidth(QLabel::sizeHint()); }
    QSize minimumSizeHint() const override { return AtWidth(QLabel::minimumSizeHint()); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        // Only a change of width changes how the text wraps, so only then is the layout told to
        // ask for the hints again. The row then grows or shrinks to the number of lines at the new
        // width.
        if (event->size().width() != event->oldSize().width())
            updateGeometry();
    }

private:
    // Before the layout has given it a width, the label's own guess.
    QSize AtWidth(QSize hint) const
    {
        // WA_Resized is set once the widget has been given a size, so width() is a real width.
        // heightForWidth then gives the height of the wrapped lines at that width, and the hint's
        // own width is kept.
        if (testAttribute(Qt::WA_Resized))
            hint.setHeight(heightForWidth(width()));
        return hint;
    }
};

// The cell of the form that holds `box`, made a column that holds the box
// and the notes under it the first time a note goes there; the box's parent
// outside a form. A note in a row of its own got no height from a form that
// hides a row after it (the recording encoder's rescale row hides while the
// stream encoder is shared): the form's layout gave the hidden row's height
// to the row that took its place. In the box's cell no row moves.
QWidget *CellOf(QComboBox *box)
{
    // A box that an earlier note already moved into a cell is marked by the property, so later
    // notes join the same column.
    QWidget *parent = box->parentWidget();
    if (parent && parent->property("encoderCell").toBool())
        return parent;
    // Outside a form no cell is made, and the note goes into the parent's layout instead.
    QFormLayout *form = FormHolding(box);
    if (!form)
        return parent;

    // Screen readers named the box from its row's label, which now labels
    // the cell.
    if (auto *rowLabel = qobject_cast<QLabel *>(form->labelForField(box)); rowLabel && box->accessibleName().isEmpty())
        box->setAccessibleName(rowLabel->text());

    // replaceWidget puts the cell where the box was in the form and returns the item that held the
    // box; only that item is deleted. The box stays alive and is added first to the cell's column,
    // so the notes added later sit under it.
    auto *cell = new QWidget(parent);
    cell->setProperty("encoderCell", true);
    delete form->replaceWidget(box, cell);
    auto *column = new QVBoxLayout(cell);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(box);
    return cell;
}

// Whether the box has an entry carrying `value`: what the fallback of an
// encoder asks of the lists.
std::function<bool(const char *)> OfferedBy(const QComboBox *box)
{
    // The function holds the box pointer and must not be called after the box is gone; the callers
    // here use it at once, inside FallbackEncoder.
    return [box](const char *value) { return box->findData(QString::fromUtf8(value)) != -1; };
}

// Selects the entry carrying `value` in `box`, else the encoder that stands
// in for it; a fallback is a change of the user's settings and marks the box.
void SelectOrFallBack(QComboBox *box, const QString &value, EncoderNaming naming, bool &fellBack)
{
    // An empty value, as when the list was empty before the reset, leaves the box at the entry
    // that refilling selected.
    if (value.isEmpty())
        return;
    QString chosen = value;
    // When the rebuilt list no longer offers the previous encoder, FallbackEncoder picks a
    // replacement that OfferedBy finds in this box. The box is marked changed so a save writes it,
    // and fellBack tells ResetEncoders to mark the page changed.
    if (box->findData(value) == -1) {
        chosen = QString::fromStdString(FallbackEncoder(Utf8Text(value).c_str(), naming, OfferedBy(box)));
        box->setProperty("changed", true);
        fellBack = true;
    }
    // If neither the value nor a fallback is in the list, findData gives -1, and
    // setCurrentIndex(-1) leaves the box with no selection.
    box->setCurrentIndex(box->findData(chosen));
}

// The page's text of a simple-mode encoder name; the name itself for one
// the page does not know.
QString SimpleEncoderText(const char *name)
{
    // The two software names are checked first because they have texts of their own. Hardware
    // names come from the simple encoder table, and a name found in neither is shown as its raw
    // text (empty for null).
    if (name && strcmp(name, "x264") == 0)
        return QTStr("Basic.Settings.Output.Simple.Encoder.Software");
    if (name && strcmp(name, "x264_lowcpu") == 0)
        return QTStr("Basic.Settings.Output.Simple.Encoder.SoftwareLowCPU");
    const SimpleEncoder *encoder = FindSimpleEncoder(name);
    return encoder && encoder->textKey ? QTStr(encoder->textKey) : QString::fromUtf8(name ? name : "");
}

// The engine's name of an encoder type; the type itself for one this
// machine does not have.
QString EncoderTypeText(const char *type)
{
    // vyn_encoder_get_display_name gives null for a type this machine has not registered, so the
    // raw type id is shown. A null type gives empty text.
    const char *name = type ? vyn_encoder_get_display_name(type) : nullptr;
    return QString::fromUtf8(name ? name : (type ? type : ""));
}

// Returns the 1-based position of the first checked button, so a checked third button gives 3. It
// returns 0 when none is checked. Null entries are skipped but still take a position.
int CheckedNumber(std::initializer_list<QAbstractButton *> buttons)
{
    int number = 1;
    for (QAbstractButton *button : buttons) {
        if (button && button->isChecked())
            return number;
        number++;
    }
    return 0;
}

// Sets bit i for each checked box i, counting from 0: boxes 1 and 3 checked give 0b101, which is
// 5. Unlike CheckedNumber, it expects every entry to be non-null.
int TrackMask(std::initializer_list<QAbstractButton *> boxes)
{
    int mask = 0, bit = 1;
    for (QAbstractButton *box : boxes) {
        if (box->isChecked())
            mask |= bit;
        bit <<= 1;
    }
    return mask;
}

// The inverse of TrackMask: each box takes its own bit, so mask 5 checks boxes 1 and 3 and
// unchecks the rest. Bits beyond the sixth box are ignored.
void CheckTracks(std::initializer_list<QAbstractButton *> boxes, int64_t mask)
{
    int bit = 1;
    for (QAbstractButton *box : boxes) {
        box->setChecked((mask & bit) != 0);
        bit <<= 1;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Helpers shared by both modes

void PopulateAACBitrates(std::initializer_list<QComboBox *> boxes)
{
    // With no AAC bitrates known, the boxes are left as they are rather than emptied.
    const AACBitrateMap &map = GetAACEncoderBitrateMap();
    if (map.empty())
        return;

    // Each entry's tooltip names the engine encoder that gives that bitrate, and the map's key
    // order becomes the list order.
    std::vector<std::pair<QString, QString>> pairs;
    for (const auto &[bitrate, encoder] : map)
        pairs.emplace_back(QString::number(bitrate), QString::fromUtf8(vyn_encoder_get_display_name(encoder.c_str())));

    // The lists change under the selection, which stays what it was: nothing
    // here is a change of the user's.
    for (QComboBox *box : boxes) {
        QSignalBlocker block(box);
        QString current = box->currentText();
        box->clear();
        for (const auto &[text, toolTip] : pairs) {
            box->addItem(text);
            box->setItemData(box->count() - 1, toolTip, Qt::ToolTipRole);
        }
        // The previous selection is found again by its text, so it survives the rebuild whenever
        // the new list still has that bitrate.
        box->setCurrentText(current);
    }
}

void RestrictResetBitrates(std::initializer_list<QComboBox *> boxes, int maxBitrate)
{
    for (QComboBox *box : boxes) {
        QSignalBlocker block(box);
        // The old index is taken before any removal so it can be compared with the cut point.
        int index = box->currentIndex();
        // The cut point is the entry of the AAC bitrate closest to maxBitrate. Every entry after
        // it is removed, so with 320 a list that ran up to 512 now ends at 320.
        int topIndex = box->findText(QString::number(FindClosestAvailableAACBitrate(maxBitrate)));
        for (int i = box->count() - 1; i > topIndex; i--)
            box->removeItem(i);

        // A selection that was cut away moves to the bitrate closest to half the cap, and the box
        // is marked changed so the save writes it. For example, with a cap of 320 and 384
        // selected, the box shows the bitrate closest to 160.
        if (index > topIndex) {
            box->setCurrentText(QString::number(FindClosestAvailableAACBitrate(maxBitrate / 2)));
            box->setProperty("changed", true);
        } else {
            box->setCurrentIndex(index);
        }
    }
}

// Matches the item's visible text; a name not in the list leaves the selection unchanged.
void SetComboByName(QComboBox *combo, const char *name)
{
    int index = combo->findText(QString::fromUtf8(name));
    if (index != -1)
        combo->setCurrentIndex(index);
}

// Matches the item's data rather than its text, and reports whether it found one so that callers
// can try something else.
bool SetComboByValue(QComboBox *combo, const char *value)
{
    int index = combo->findData(QString::fromUtf8(value));
    if (index == -1)
        return false;
    combo->setCurrentIndex(index);
    return true;
}

QString MakeMemorySizeString(int bitrate, int seconds)
{
    // kbit/s × seconds / 8000 gives decimal megabytes, rounded down: 2660 kbps over 20 s is 53,200
    // / 8000, which gives 6.
    return QTStr("Basic.Settings.Advanced.StreamDelay.MemoryUsage").arg(QString::number(bitrate * seconds / 8000));
}

// ---------------------------------------------------------------------------
// Encoder lists for the chosen service

void VYNBasicSettings::ResetEncoders(bool streamOnly)
{
    // The current selections are read before the lists are cleared, so the rebuilt lists can
    // select them again.
    QString lastAdvEnc = ui->advOutEncoder->currentData().toString();
    QString lastEnc = ui->simpleOutStrEncoder->currentData().toString();
    // The codecs that this temporary service supports filter the stream lists. The recording list
    // is not filtered by them.
    VYNService service = SpawnTempService();
    const char **codecs = vyn_service_get_supported_video_codecs(service);

    // Signals are blocked so that clearing and refilling do not run the index-changed handlers,
    // which rebuild encoder views, for every step in between. The earlier blocked state is
    // restored at the end, not simply turned off.
    const bool simpleBlocked = ui->simpleOutStrEncoder->blockSignals(true);
    const bool advBlocked = ui->advOutEncoder->blockSignals(true);

    ui->simpleOutStrEncoder->clear();
    ui->advOutEncoder->clear();
    // The recording list is rebuilt only on a full reset. Its first entry, with data "none", means
    // recording shares the stream encoder, and the handlers treat index 0 as that choice.
    if (!streamOnly) {
        ui->advOutRecEncoder->clear();
        ui->advOutRecEncoder->addItem(QTStr("Basic.Settings.Output.Adv.Recording.UseStreamEncoder"), "none");
    }

    const char *type;
    // Every video encoder type that is not hidden from the lists goes into the recording list.
    // Only those that AdvancedStreamEncoderOffered accepts for the service's codecs go into the
    // advanced stream list.
    for (size_t idx = 0; vyn_enum_encoder_types(idx, &type); idx++) {
        if (vyn_get_encoder_type(type) != VYN_ENCODER_VIDEO || EncoderHiddenFromLists(type))
            continue;
        QString name = QString::fromUtf8(vyn_encoder_get_display_name(type));
        if (AdvancedStreamEncoderOffered(type, codecs))
            ui->advOutEncoder->addItem(name, QString::fromUtf8(type));
        if (!streamOnly)
            ui->advOutRecEncoder->addItem(name, QString::fromUtf8(type));
    }

    // The software encoder is always the first entry of the simple stream list. Hardware encoders
    // follow only when the machine has them and the service accepts the encoder they map to.
    ui->simpleOutStrEncoder->addItem(QTStr("Basic.Settings.Output.Simple.Encoder.Software"), "x264");
    for (const SimpleEncoder &encoder : SimpleHardwareEncoders())
        if (SimpleEncoderAvailable(encoder.name) &&
            ServiceAcceptsEncoder(codecs, get_simple_output_encoder(encoder.name)))
            ui->simpleOutStrEncoder->addItem(QTStr(encoder.textKey), encoder.name);

    // The stream boxes' signals are still blocked here, so a fallback marks the page changed by
    // calling OutputsChanged directly.
    bool fellBack = false;
    SelectOrFallBack(ui->advOutEncoder, lastAdvEnc, EncoderNaming::EngineType, fellBack);
    SelectOrFallBack(ui->simpleOutStrEncoder, lastEnc, EncoderNaming::Simple, fellBack);
    if (fellBack)
        OutputsChanged();

    // Restored only after the selections are final, so the handlers see no change made by the
    // rebuild.
    ui->simpleOutStrEncoder->blockSignals(simpleBlocked);
    ui->advOutEncoder->blockSignals(advBlocked);
}

// ---------------------------------------------------------------------------
// The VOD track of services that record one apart from the stream

void VYNBasicSettings::UpdateVodTrackSetting()
{
    // The VOD track options apply when the checked service button reads "Twitch". They also apply
    // when the global custom-server option is on and the button with id 1 is checked.
    const bool customVod = config_get_bool(App()->GlobalConfigFile(), "General", "EnableCustomServerVodTrack");
    QAbstractButton *checked = ui->serviceButtonGroup->checkedButton();
    const bool wanted =
        (checked && checked->text() == "Twitch") || (customVod && ui->serviceButtonGroup->checkedId() == 1);
    // The advanced checkbox stands for all three widgets. When their presence already matches what
    // is wanted, nothing is rebuilt, so repeated calls add no duplicate rows.
    const bool present = !advVodTrackBox.isNull();
    if (wanted == present)
        return;

    if (!wanted) {
        // Deleting the widgets removes them from their layouts; the radios are children of the
        // container and go with it. The guarded pointers become null, which the next presence test
        // reads.
        delete advVodTrackBox;
        delete advVodTrackContainer;
        delete simpleVodTrackBox;
        return;
    }

    config_t *config = main->Config();

    // Placed in the row under the "advanced" checkbox, and shown only while that checkbox is
    // checked; the connection below keeps the two in step after creation.
    simpleVodTrackBox = new QCheckBox(this);
    simpleVodTrackBox->setText(QTStr("Basic.Settings.Output.Simple.TwitchVodTrack"));
    simpleVodTrackBox->setVisible(ui->simpleOutAdvanced->isChecked());
    simpleVodTrackBox->setChecked(config_get_bool(config, "SimpleOutput", "VodTrackEnabled"));
    int row;
    QFormLayout::ItemRole role;
    ui->simpleStreamingLayout->getWidgetPosition(ui->simpleOutAdvanced, &row, &role);
    ui->simpleStreamingLayout->insertRow(row + 1, nullptr, simpleVodTrackBox);
    HookWidget(simpleVodTrackBox, SIGNAL(toggled(bool)), SLOT(OutputsChanged()));
    connect(ui->simpleOutAdvanced, &QCheckBox::toggled, simpleVodTrackBox.data(), &QCheckBox::setVisible);

    advVodTrackBox = new QCheckBox(this);
    advVodTrackBox->setText(QTStr("Basic.Settings.Output.Adv.TwitchVodTrack"));
    advVodTrackBox->setLayoutDirection(Qt::RightToLeft);

    advVodTrackContainer = new QWidget(this);
    auto *vodTrackLayout = new QHBoxLayout(advVodTrackContainer);
    // Six radios numbered 1 to 6. They are children of the container, so deleting the container
    // removes them, and disabling it disables them.
    for (int i = 0; i < 6; i++) {
        advVodTrackRadios[i] = new QRadioButton(QString::number(i + 1), advVodTrackContainer);
        vodTrackLayout->addWidget(advVodTrackRadios[i]);
    }
    vodTrackLayout->addStretch();
    vodTrackLayout->setContentsMargins(0, 0, 0, 0);
    // Inserted as row 2 of the advanced stream form, with the checkbox as the label and the radios
    // as the field.
    ui->advOutTopLayout->insertRow(2, advVodTrackBox, advVodTrackContainer);

    const bool vodTrackEnabled = config_get_bool(config, "AdvOut", "VodTrackEnabled");
    advVodTrackBox->setChecked(vodTrackEnabled);
    advVodTrackContainer->setEnabled(vodTrackEnabled);
    connect(advVodTrackBox, &QCheckBox::toggled, advVodTrackContainer, &QWidget::setEnabled);

    // A stored index outside 1 to 6 leaves all six radios unchecked, and the save then keeps the
    // stored value.
    const int trackIndex = (int)config_get_int(config, "AdvOut", "VodTrackIndex");
    if (trackIndex >= 1 && trackIndex <= 6)
        advVodTrackRadios[trackIndex - 1]->setChecked(true);

    // Hooked once they show what is stored.
    HookWidget(advVodTrackBox, SIGNAL(toggled(bool)), SLOT(OutputsChanged()));
    for (QRadioButton *radio : advVodTrackRadios)
        HookWidget(radio, SIGNAL(toggled(bool)), SLOT(OutputsChanged()));
}

// ---------------------------------------------------------------------------
// Loading

void VYNBasicSettings::LoadOutputSettings()
{
    // While loading is set, the change handlers do not rebuild encoder views or mark the page
    // changed, so setting widgets from the profile is not taken for user edits.
    loading = true;
    // Notes about replaced encoders from an earlier load are deleted, so reloading does not stack
    // them under the boxes.
    for (QPointer<QLabel> &label : replacedEncoderLabels)
        delete label;
    replacedEncoderLabels.clear();

    // The encoder lists have to exist before the loaders below select stored values in them.
    ResetEncoders(false);

    const char *mode = config_get_string(main->Config(), "Output", "Mode");
    // The match ignores case; any other or missing value selects simple mode, index 0.
    ui->outputMode->setCurrentIndex(mode && astrcmpi(mode, "Advanced") == 0 ? 1 : 0);

    // Each view loader reads the box that ResetEncoders filled. UpdateOutputLock runs last, so the
    // final enabled state matches whether video is active, whatever the loaders enabled.
    LoadSimpleOutputSettings();
    LoadAdvOutputStreamingSettings();
    LoadAdvOutputStreamingEncoderProperties();
    LoadAdvOutputRecordingSettings();
    LoadAdvOutputRecordingEncoderProperties();
    LoadAdvOutputFFmpegSettings();
    LoadAdvOutputAudioSettings();

    UpdateOutputLock();

    loading = false;
}

// The mode and encoder controls stay locked while an output uses video, and
// open again once it stops, even with the dialog open.
void VYNBasicSettings::UpdateOutputLock()
{
    // Any active video output locks every control in the list below; OutputsStopped calls this
    // again when an output stops.
    const bool enabled = !vyn_video_active();
    for (QWidget *widget :
         {static_cast<QWidget *>(ui->outputMode), static_cast<QWidget *>(ui->outputModeLabel),
          static_cast<QWidget *>(ui->simpleOutStrEncoderLabel), static_cast<QWidget *>(ui->simpleOutStrEncoder),
          static_cast<QWidget *>(ui->simpleRecordingGroupBox), static_cast<QWidget *>(ui->replayBufferGroupBox),
          static_cast<QWidget *>(ui->advOutTopContainer), static_cast<QWidget *>(ui->advOutRecTopContainer),
          static_cast<QWidget *>(ui->advOutRecTypeContainer), static_cast<QWidget *>(ui->advOutputAudioTracksTab),
          static_cast<QWidget *>(ui->advNetworkGroupBox)})
        widget->setEnabled(enabled);
}

void VYNBasicSettings::LoadSimpleOutputSettings()
{
    config_t *config = main->Config();
    const char *path = config_get_string(config, "SimpleOutput", "FilePath");
    bool noSpace = config_get_bool(config, "SimpleOutput", "FileNameWithoutSpace");
    const char *format = config_get_string(config, "SimpleOutput", "RecFormat");
    int videoBitrate = (int)config_get_uint(config, "SimpleOutput", "VBitrate");
    const char *streamEnc = config_get_string(config, "SimpleOutput", "StreamEncoder");
    int audioBitrate = (int)config_get_uint(config, "SimpleOutput", "ABitrate");
    bool advanced = config_get_bool(config, "SimpleOutput", "UseAdvanced");
    const char *custom = config_get_string(config, "SimpleOutput", "x264Settings");
    const char *recQual = config_get_string(config, "SimpleOutput", "RecQuality");
    const char *recEnc = config_get_string(config, "SimpleOutput", "RecEncoder");
    const char *muxCustom = config_get_string(config, "SimpleOutput", "MuxerCustom");
    bool replayBuf = config_get_bool(config, "SimpleOutput", "RecRB");
    // Read as ints; the spin boxes clamp any out-of-range value when it is set below.
    int rbTime = (int)config_get_int(config, "SimpleOutput", "RecRBTime");
    int rbSize = (int)config_get_int(config, "SimpleOutput", "RecRBSize");

    // Presets are kept per encoder family. SimpleStreamingEncoderChanged reads these, so switching
    // the stream encoder shows that family's stored preset. They must be set before that call at
    // the end.
    savedX264Preset = QString::fromUtf8(config_get_string(config, "SimpleOutput", "Preset"));
    savedQsvPreset = QString::fromUtf8(config_get_string(config, "SimpleOutput", "QSVPreset"));
    savedNvencPreset = QString::fromUtf8(config_get_string(config, "SimpleOutput", "NVENCPreset2"));
    savedAmdPreset = QString::fromUtf8(config_get_string(config, "SimpleOutput", "AMDPreset"));

    // A stored bitrate that is not an available AAC bitrate is moved to the nearest one, so the
    // selection by text below finds it.
    audioBitrate = FindClosestAvailableAACBitrate(audioBitrate);

    ui->simpleOutputPath->setText(QString::fromUtf8(path));
    ui->simpleNoSpace->setChecked(noSpace);
    ui->simpleOutputVBitrate->setValue(videoBitrate);

    // An unknown stored format makes findText give -1, which leaves the box with no selection.
    ui->simpleOutRecFormat->setCurrentIndex(ui->simpleOutRecFormat->findText(QString::fromUtf8(format)));

    // Without a surround layout, the list is cut at 320 before the stored bitrate is selected. A
    // stored value above the cap then matches no entry, and the box keeps what
    // RestrictResetBitrates selected.
    if (!ChannelSetupIsSurround(config_get_string(config, "Audio", "ChannelSetup")))
        RestrictResetBitrates({ui->simpleOutputABitrate}, 320);
    SetComboByName(ui->simpleOutputABitrate, std::to_string(audioBitrate).c_str());

    ui->simpleOutAdvanced->setChecked(advanced);
    ui->simpleOutCustom->setText(QString::fromUtf8(custom));

    // An unknown or missing stored quality selects the first entry.
    const int quality = ui->simpleOutRecQuality->findData(QString::fromUtf8(recQual));
    ui->simpleOutRecQuality->setCurrentIndex(quality == -1 ? 0 : quality);
    // For both simple encoder boxes: a stored value the list offers is selected. A non-empty value
    // it does not offer is replaced by its fallback, or by the first entry, and a note says so. An
    // empty value selects the first entry.
    for (auto [box, value] :
         {std::pair{ui->simpleOutStrEncoder, streamEnc}, std::pair{ui->simpleOutRecEncoder, recEnc}}) {
        const int index = box->findData(QString::fromUtf8(value));
        if (index != -1) {
            box->setCurrentIndex(index);
        } else if (value && *value) {
            const std::string fallback = FallbackEncoder(value, EncoderNaming::Simple, OfferedBy(box));
            const int replacement = box->findData(QString::fromStdString(fallback));
            ShowReplacedStoredEncoder(box, replacement != -1 ? replacement : 0, SimpleEncoderText(value));
        } else {
            box->setCurrentIndex(0);
        }
    }

    ui->simpleOutMuxCustom->setText(QString::fromUtf8(muxCustom));
    ui->simpleReplayBuf->setChecked(replayBuf);
    ui->simpleRBSecMax->setValue(rbTime);
    ui->simpleRBMegsMax->setValue(rbSize);

    // Rebuilds the preset list for the selected stream encoder and selects the stored preset of
    // that family.
    SimpleStreamingEncoderChanged();
}

void VYNBasicSettings::LoadAdvOutputStreamingSettings()
{
    config_t *config = main->Config();
    bool rescale = config_get_bool(config, "AdvOut", "Rescale");
    const char *rescaleRes = config_get_string(config, "AdvOut", "RescaleRes");
    int trackIndex = (int)config_get_int(config, "AdvOut", "TrackIndex");

    // The resolution box is enabled only while rescaling is on, matching the checkbox.
    ui->advOutUseRescale->setChecked(rescale);
    ui->advOutRescale->setEnabled(rescale);
    ui->advOutRescale->setCurrentText(QString::fromUtf8(rescaleRes));

    // The completer offers the translated list of filename specifiers, one per line, and matches
    // them anywhere in the typed text. The old completer is deleted first, so reloading does not
    // add another each time.
    QStringList specList = QTStr("FilenameFormatting.completer").split(QRegularExpression("\n"));
    delete ui->filenameFormatting->completer();
    auto *specCompleter = new QCompleter(specList, ui->filenameFormatting);
    specCompleter->setCaseSensitivity(Qt::CaseSensitive);
    specCompleter->setFilterMode(Qt::MatchContains);
    ui->filenameFormatting->setCompleter(specCompleter);
    ui->filenameFormatting->setToolTip(QTStr("FilenameFormatting.TT"));

    QRadioButton *tracks[] = {ui->advOutTrack1, ui->advOutTrack2, ui->advOutTrack3,
                              ui->advOutTrack4, ui->advOutTrack5, ui->advOutTrack6};
    // Radio buttons of one group cannot all be unchecked one by one.
    for (QRadioButton *track : tracks) {
        track->setAutoExclusive(false);
        track->setChecked(false);
        track->setAutoExclusive(true);
    }
    // A stored index outside 1 to 6 leaves all six unchecked, and CheckedNumber then gives 0,
    // which the save treats as "keep the stored index".
    if (trackIndex >= 1 && trackIndex <= 6)
        tracks[trackIndex - 1]->setChecked(true);
}

VYNPropertiesView *VYNBasicSettings::CreateEncoderPropertyView(const char *encoder, const char *path, bool changed,
                                                               vyn_data_t *carried)
{
    // Settings are layered in order: the encoder's defaults first, then whatever
    // CarrySharedEncoderSettings takes from the carried settings, then the profile file if one is
    // named. Each layer overrides the one before.
    VYNDataAutoRelease settings = vyn_encoder_defaults(encoder);
    if (carried && settings)
        CarrySharedEncoderSettings(settings, encoder, carried);

    if (path) {
        char encoderJsonPath[512];
        // A path that does not resolve, with a length of 0 or less, skips the file, and the view
        // shows the defaults.
        if (main->GetProfilePath(encoderJsonPath, sizeof(encoderJsonPath), path) > 0) {
            VYNDataAutoRelease data = vyn_data_create_from_json_file_safe(encoderJsonPath, "bak");
            if (data && settings)
                vyn_data_apply(settings, data);
        }
    }

    auto *view =
        new VYNPropertiesView(settings.Get(), encoder, (PropertiesFetchCallback)vyn_get_encoder_properties, 170);
    view->setFrameShape(QFrame::NoFrame);
    view->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // The flag decides whether SaveEncoderSettings writes this view's settings to the profile.
    // Views built from the profile file unchanged pass false.
    view->setProperty("changed", QVariant(changed));
    // Any edit in the view marks the page changed.
    connect(view, &VYNPropertiesView::Changed, this, &VYNBasicSettings::OutputsChanged);
    return view;
}

void VYNBasicSettings::ReplaceStreamEncoderView(const char *encoder, const char *profileFile, bool changed,
                                                vyn_data_t *carried)
{
    // The old view is deleted before the new one is added, so the layout never holds two stream
    // views.
    delete streamEncoderView;
    streamEncoderView = CreateEncoderPropertyView(encoder, profileFile, changed, carried);
    ui->advOutEncoderLayout->addWidget(streamEncoderView);
    // The stream view's bitrate feeds the delay estimate, and it also feeds the replay-buffer
    // estimate while recording shares the stream encoder, so edits refresh both.
    connect(streamEncoderView, &VYNPropertiesView::Changed, this, &VYNBasicSettings::UpdateStreamDelayEstimate);
    connect(streamEncoderView, &VYNPropertiesView::Changed, this, &VYNBasicSettings::AdvReplayBufferChanged);
}

void VYNBasicSettings::ReplaceRecordEncoderView(const char *encoder, const char *profileFile, bool changed)
{
    // The pointer is cleared before the early return. A call with no encoder therefore leaves
    // recordEncoderView null, which AdvReplayBufferChanged and SaveEncoderSettings test.
    delete recordEncoderView;
    recordEncoderView = nullptr;
    if (!encoder)
        return;
    recordEncoderView = CreateEncoderPropertyView(encoder, profileFile, changed);
    ui->advOutRecEncoderProps->layout()->addWidget(recordEncoderView);
    connect(recordEncoderView, &VYNPropertiesView::Changed, this, &VYNBasicSettings::AdvReplayBufferChanged);
}

// A stored encoder that the list does not offer because it is deprecated or
// internal is still shown, at `row`. False when the list cannot show it.
static bool ShowStoredEncoder(QComboBox *box, const char *type, int row)
{
    // There are three outcomes. If the list offers the type, it is selected. If the type is hidden
    // from the lists, it is inserted at row and selected. Otherwise the result is false, and the
    // caller shows a replacement.
    if (SetComboByValue(box, type))
        return true;
    if (EncoderHiddenFromLists(type)) {
        // The recording loader passes row 1, so the sharing entry stays at index 0.
        box->insertItem(row, QString::fromUtf8(vyn_encoder_get_display_name(type)), QString::fromUtf8(type));
        box->setCurrentIndex(row);
        return true;
    }
    return false;
}

// The profile names an encoder that this machine or the chosen service does
// not offer: the box shows `row` in its place and says so below. That is no
// change of the user's: saving other pages leaves the profile's encoder and
// its settings file as they are, so nothing is overwritten unseen. What the
// page shows is what a save of this page writes (the box, and the encoder
// view its loader builds, are marked), and choosing the shown entry in the
// box is the user's word for it.
void VYNBasicSettings::ShowReplacedStoredEncoder(QComboBox *box, int row, const QString &stored)
{
    // Marking the box changed makes the save write the entry shown, not the stored one.
    box->setCurrentIndex(row);
    box->setProperty("changed", true);

    // The note names the stored encoder and the entry now shown in its place.
    auto *label = new WrappedNote(QTStr("Basic.Settings.Output.EncoderReplaced").arg(stored, box->currentText()), this);
    label->setObjectName("warningLabel");
    // The note goes into the box's own cell, so it stays under the box when the rows near it hide.
    if (QWidget *cell = CellOf(box); cell && cell->layout())
        cell->layout()->addWidget(label);
    // Kept so a reload deletes the note and a save hides it.
    replacedEncoderLabels.push_back(label);

    // A choice in the box answers the message: it goes, and the page has a
    // change to save even when the choice is the entry shown.
    connect(box, &QComboBox::activated, label, [this, label] {
        // The note hides on any choice. Apply is enabled directly because choosing the entry
        // already shown changes no index, so no change handler would mark the page.
        label->hide();
        if (!loading) {
            outputsChanged = true;
            ui->buttonBox->button(QDialogButtonBox::Apply)->setEnabled(true);
        }
    });
}

void VYNBasicSettings::LoadAdvOutputStreamingEncoderProperties()
{
    const char *type = config_get_string(main->Config(), "AdvOut", "Encoder");
    QComboBox *box = ui->advOutEncoder;

    // Remembered so that on_advOutEncoder_currentIndexChanged reloads the stored file only when
    // the user comes back to this encoder.
    lastAdvStreamEncoder = QString::fromUtf8(type);
    // With no stream encoder to offer at all the stored one is left alone.
    if (ShowStoredEncoder(box, type, 0) || !type || !*type || box->count() == 0) {
        // This branch covers a stored encoder that is shown, no stored encoder, or an empty list.
        // The view loads the profile's file as it is and is not marked changed.
        ReplaceStreamEncoderView(type, "streamEncoder.json", false);
    } else {
        // ReplacementEncoderType picks a type the box offers. If even that is missing, the box's
        // current entry is used.
        const std::string replacement = ReplacementEncoderType(type, OfferedBy(box));
        const int row = box->findData(QString::fromStdString(replacement));
        ShowReplacedStoredEncoder(box, row != -1 ? row : box->currentIndex(), EncoderTypeText(type));
        // The stored settings belong to the other encoder: the one shown
        // starts from its defaults with the settings every encoder shares
        // taken from them, to be written when this page is saved.
        VYNDataAutoRelease stored;
        char path[512];
        if (main->GetProfilePath(path, sizeof(path), "streamEncoder.json") > 0)
            stored = vyn_data_create_from_json_file_safe(path, "bak");
        const std::string shown = Utf8Text(box->currentData().toString());
        // Built without a profile file but with the stored settings to carry, and marked changed,
        // so a save writes the shown encoder's settings into streamEncoder.json.
        ReplaceStreamEncoderView(shown.c_str(), nullptr, true, stored);
    }

    // The estimate reads the bitrate of the view just built.
    UpdateStreamDelayEstimate();
}

void VYNBasicSettings::LoadAdvOutputRecordingSettings()
{
    config_t *config = main->Config();
    const char *type = config_get_string(config, "AdvOut", "RecType");
    const char *format = config_get_string(config, "AdvOut", "RecFormat");
    const char *path = config_get_string(config, "AdvOut", "RecFilePath");
    bool noSpace = config_get_bool(config, "AdvOut", "RecFileNameWithoutSpace");
    bool rescale = config_get_bool(config, "AdvOut", "RecRescale");
    const char *rescaleRes = config_get_string(config, "AdvOut", "RecRescaleRes");
    const char *muxCustom = config_get_string(config, "AdvOut", "RecMuxerCustom");
    int64_t tracks = config_get_int(config, "AdvOut", "RecTracks");
    int flvTrack = (int)config_get_int(config, "AdvOut", "FLVTrack");
    bool splitFile = config_get_bool(config, "AdvOut", "RecSplitFile");
    const char *splitFileType = config_get_string(config, "AdvOut", "RecSplitFileType");
    int splitFileTime = (int)config_get_int(config, "AdvOut", "RecSplitFileTime");
    int splitFileSize = (int)config_get_int(config, "AdvOut", "RecSplitFileSize");

    // "FFmpeg", in any case, selects the custom output type; anything else selects standard
    // recording.
    ui->advOutRecType->setCurrentIndex(type && astrcmpi(type, "FFmpeg") == 0 ? 1 : 0);
    ui->advOutRecPath->setText(QString::fromUtf8(path));
    ui->advOutNoSpace->setChecked(noSpace);
    ui->advOutRecUseRescale->setChecked(rescale);
    ui->advOutRecRescale->setCurrentText(QString::fromUtf8(rescaleRes));
    ui->advOutMuxCustom->setText(QString::fromUtf8(muxCustom));
    ui->advOutRecFormat->setCurrentIndex(ui->advOutRecFormat->findText(QString::fromUtf8(format)));

    CheckTracks({ui->advOutRecTrack1, ui->advOutRecTrack2, ui->advOutRecTrack3, ui->advOutRecTrack4,
                 ui->advOutRecTrack5, ui->advOutRecTrack6},
                tracks);

    // Split types map to indexes: "Size" gives 1, "Manual" gives 2, and anything else, missing
    // included, gives 0 (time). The save maps them back the same way.
    int splitType = 0;
    if (splitFileType && astrcmpi(splitFileType, "Size") == 0)
        splitType = 1;
    else if (splitFileType && astrcmpi(splitFileType, "Manual") == 0)
        splitType = 2;
    ui->advOutSplitFile->setChecked(splitFile);
    ui->advOutSplitFileType->setCurrentIndex(splitType);
    ui->advOutSplitFileTime->setValue(splitFileTime);
    ui->advOutSplitFileSize->setValue(splitFileSize);

    QRadioButton *flv[] = {ui->flvTrack1, ui->flvTrack2, ui->flvTrack3, ui->flvTrack4, ui->flvTrack5, ui->flvTrack6};
    // A stored FLV track from 2 to 6 checks that radio; any other value, including 0 or 1, checks
    // track 1.
    flv[flvTrack >= 2 && flvTrack <= 6 ? flvTrack - 1 : 0]->setChecked(true);
}

void VYNBasicSettings::LoadAdvOutputRecordingEncoderProperties()
{
    const char *type = config_get_string(main->Config(), "AdvOut", "RecEncoder");

    // Null or "none", in any case, means recording shares the stream encoder.
    bool own = type && astrcmpi(type, "none") != 0;
    // Remembered so that on_advOutRecEncoder_currentIndexChanged reloads recordEncoder.json only
    // for this encoder.
    lastAdvRecordEncoder = QString::fromUtf8(type);
    // A stored encoder the list offers is selected, or inserted at row 1 if it is hidden from the
    // lists. Otherwise row 0, sharing, is shown with a note, and no record view is built.
    if (own && !ShowStoredEncoder(ui->advOutRecEncoder, type, 1)) {
        // Recording falls back to sharing the stream encoder.
        ShowReplacedStoredEncoder(ui->advOutRecEncoder, 0, EncoderTypeText(type));
        own = false;
    }
    // Shared recording gets no view of its own; an own encoder gets one built from its defaults
    // and the profile's file.
    ReplaceRecordEncoderView(own ? type : nullptr, "recordEncoder.json", false);
}

void VYNBasicSettings::LoadAdvOutputAudioSettings()
{
    config_t *config = main->Config();
    QComboBox *bitrates[] = {ui->advOutTrack1Bitrate, ui->advOutTrack2Bitrate, ui->advOutTrack3Bitrate,
                             ui->advOutTrack4Bitrate, ui->advOutTrack5Bitrate, ui->advOutTrack6Bitrate};
    QLineEdit *names[] = {ui->advOutTrack1Name, ui->advOutTrack2Name, ui->advOutTrack3Name,
                          ui->advOutTrack4Name, ui->advOutTrack5Name, ui->advOutTrack6Name};

    // As in simple mode, a layout that is not surround caps all six track bitrate lists at 320
    // before the stored values are selected.
    if (!ChannelSetupIsSurround(config_get_string(config, "Audio", "ChannelSetup")))
        RestrictResetBitrates({bitrates[0], bitrates[1], bitrates[2], bitrates[3], bitrates[4], bitrates[5]}, 320);

    for (int i = 0; i < 6; i++) {
        std::string key = "Track" + std::to_string(i + 1);
        // Each track's stored bitrate is moved to the nearest AAC bitrate before being selected by
        // text; keys run from "Track1Bitrate" to "Track6Bitrate".
        int bitrate = FindClosestAvailableAACBitrate((int)config_get_uint(config, "AdvOut", (key + "Bitrate").c_str()));
        SetComboByName(bitrates[i], std::to_string(bitrate).c_str());
        names[i]->setText(QString::fromUtf8(config_get_string(config, "AdvOut", (key + "Name").c_str())));
    }
}

// ---------------------------------------------------------------------------
// Simple mode

void VYNBasicSettings::FillSimpleRecordingValues()
{
    // The item data holds the untranslated quality key that the profile stores and that the
    // handlers compare against, such as "Lossless".
    for (const char *quality : {"Stream", "Small", "HQ", "Lossless"})
        ui->simpleOutRecQuality->addItem(
            QTStr((std::string("Basic.Settings.Output.Simple.RecordingQuality.") + quality).c_str()), quality);

    // Unlike the stream list, the recording list has no service filter and adds the low-CPU
    // software entry.
    ui->simpleOutRecEncoder->addItem(QTStr("Basic.Settings.Output.Simple.Encoder.Software"), "x264");
    ui->simpleOutRecEncoder->addItem(QTStr("Basic.Settings.Output.Simple.Encoder.SoftwareLowCPU"), "x264_lowcpu");
    for (const SimpleEncoder &encoder : SimpleHardwareEncoders())
        if (SimpleEncoderAvailable(encoder.name))
            ui->simpleOutRecEncoder->addItem(QTStr(encoder.textKey), encoder.name);
}

void VYNBasicSettings::SimpleStreamingEncoderChanged()
{
    QString encoder = ui->simpleOutStrEncoder->currentData().toString();
    QString preset;
    QString defaultPreset;

    // Everything is shown again first because the Apple branch hides these widgets. The preset
    // list is rebuilt for each family.
    ui->simpleOutAdvanced->setVisible(true);
    ui->simpleOutPresetLabel->setVisible(true);
    ui->simpleOutPreset->setVisible(true);
    ui->simpleOutPreset->clear();

    auto addPresets = [this](std::initializer_list<std::pair<const char *, const char *>> entries) {
        for (auto [text, value] : entries)
            ui->simpleOutPreset->addItem(text, value);
    };

    if (encoder == "qsv") {
        addPresets({{"speed", "speed"}, {"balanced", "balanced"}, {"quality", "quality"}});
        defaultPreset = "balanced";
        preset = savedQsvPreset;
    } else if (encoder == "nvenc" || encoder == "nvenc_hevc" || encoder == "nvenc_av1") {
        // NVENC presets come from the "preset2" list property of the engine encoder that matches
        // the family, so their names and values follow the engine. The properties are destroyed
        // after the items are copied.
        vyn_properties_t *props = vyn_get_encoder_properties(get_simple_output_encoder(Utf8Text(encoder).c_str()));
        vyn_property_t *p = vyn_properties_get(props, "preset2");
        size_t num = vyn_property_list_item_count(p);
        for (size_t i = 0; i < num; i++)
            ui->simpleOutPreset->addItem(QString::fromUtf8(vyn_property_list_item_name(p, i)),
                                         QString::fromUtf8(vyn_property_list_item_string(p, i)));
        vyn_properties_destroy(props);
        defaultPreset = "default";
        preset = savedNvencPreset;
    } else if (encoder == "amd" || encoder == "amd_hevc") {
        addPresets({{"Speed", "speed"}, {"Balanced", "balanced"}, {"Quality", "quality"}});
        defaultPreset = "balanced";
        preset = savedAmdPreset;
    } else if (encoder == "apple_h264") {
        // The Apple encoder has no presets. Advanced settings are unchecked and hidden along with
        // the preset row, and the function returns before any preset is selected.
        ui->simpleOutAdvanced->setChecked(false);
        ui->simpleOutAdvanced->setVisible(false);
        ui->simpleOutPreset->setVisible(false);
        ui->simpleOutPresetLabel->setVisible(false);
        return;
    } else {
        QComboBox *box = ui->simpleOutPreset;
        box->addItem(QTStr("Basic.Settings.Output.EncoderPreset.ultrafast").arg("ultrafast"), "ultrafast");
        box->addItem("superfast", "superfast");
        box->addItem(QTStr("Basic.Settings.Output.EncoderPreset.veryfast").arg("veryfast"), "veryfast");
        box->addItem("faster", "faster");
        box->addItem(QTStr("Basic.Settings.Output.EncoderPreset.fast").arg("fast"), "fast");
        // A stored x264 preset outside the five offered is still listed, as a disabled entry. It
        // can then stay selected and be saved back as stored, while the user cannot pick it again
        // after leaving it.
        if (box->findData(savedX264Preset) == -1) {
            box->addItem(savedX264Preset, savedX264Preset);
            if (auto *model = qobject_cast<QStandardItemModel *>(box->model()))
                model->item(box->count() - 1)->setEnabled(false);
        }
        defaultPreset = "veryfast";
        preset = savedX264Preset;
    }

    // The family's saved preset is chosen if it is listed, else the family's default. If neither
    // is listed, the index is -1 and nothing is selected.
    int idx = ui->simpleOutPreset->findData(QVariant(preset));
    if (idx == -1)
        idx = ui->simpleOutPreset->findData(QVariant(defaultPreset));
    ui->simpleOutPreset->setCurrentIndex(idx);
}

void VYNBasicSettings::SimpleRecordingQualityChanged()
{
    QString quality = ui->simpleOutRecQuality->currentData().toString();
    // Stream quality reuses the stream encoder and lossless needs no encoder choice, so the
    // encoder row shows only for Small and HQ. Lossless also hides the format.
    const bool streamQuality = quality == "Stream";
    const bool losslessQuality = quality == "Lossless";
    const bool showEncoder = !streamQuality && !losslessQuality;

    ui->simpleOutRecEncoder->setVisible(showEncoder);
    ui->simpleOutRecEncoderLabel->setVisible(showEncoder);
    ui->simpleOutRecFormat->setVisible(!losslessQuality);
    ui->simpleOutRecFormatLabel->setVisible(!losslessQuality);

    // The warnings and the replay buffer both depend on quality, so both are refreshed.
    SimpleRecordingEncoderChanged();
    SimpleReplayBufferChanged();
}

void VYNBasicSettings::SimpleRecordingQualityLosslessWarning(int index)
{
    // Ignores repeats of the accepted index and the -1 sent while the box is cleared.
    if (index == lastRecQualityIndex || index == -1)
        return;

    QString quality = ui->simpleOutRecQuality->itemData(index).toString();
    // During loading, or for any quality other than lossless, the new index is accepted without
    // asking and becomes the one to return to.
    if (loading || quality != "Lossless") {
        lastRecQualityIndex = index;
        return;
    }

    QString warnTitle = QTStr("Basic.Settings.Output.Simple.Warn.Lossless.Title");
    QString warnText = QTStr("Basic.Settings.Output.Simple.Warn.Lossless") + "\n\n" +
                       QTStr("Basic.Settings.Output.Simple.Warn.Lossless.Msg");
    // On "No", the previous index is restored through the event queue, after this change signal
    // has finished. The restoring change then equals lastRecQualityIndex and returns at the first
    // check.
    if (VYNMessageBox::question(this, warnTitle, warnText) == QMessageBox::No)
        QMetaObject::invokeMethod(ui->simpleOutRecQuality, "setCurrentIndex", Qt::QueuedConnection,
                                  Q_ARG(int, lastRecQualityIndex));
    else
        lastRecQualityIndex = index;
}

void VYNBasicSettings::SetAutoRemuxText(bool mp4Warning)
{
    QString autoRemuxText = QTStr("Basic.Settings.Advanced.AutoRemux");
    // The MP4 note is added to the auto-remux text only when an MP4 or MOV warning applies.
    if (mp4Warning)
        autoRemuxText += " " + QTStr("Basic.Settings.Advanced.AutoRemux.MP4");
    ui->autoRemux->setText(autoRemuxText);
}

void VYNBasicSettings::SimpleRecordingEncoderChanged()
{
    QString quality = ui->simpleOutRecQuality->currentData().toString();
    QString warning;

    // Deleted and rebuilt on every call, so at most one warning label is under the simple
    // recording options.
    delete simpleRecWarningLabel;

    auto append = [&warning](const QString &text) {
        if (!warning.isEmpty())
            warning += "\n\n";
        warning += text;
    };

    // Lossless shows its own warning followed by the encoder warning, separated by a blank line.
    if (quality == "Lossless") {
        append(QTStr("Basic.Settings.Output.Simple.Warn.Lossless"));
        warning += "\n\n";
        warning += QTStr("Basic.Settings.Output.Simple.Warn.Encoder");
    } else if (quality == "Stream") {
        append(QTStr("Basic.Settings.Output.Simple.Warn.CannotPause"));
    } else {
        QString streamEnc = ui->simpleOutStrEncoder->currentData().toString();
        QString recEnc = ui->simpleOutRecEncoder->currentData().toString();
        // In the Small and HQ branch, only the software stream encoder paired with either software
        // recording encoder gets the encoder warning.
        if (streamEnc == "x264" && (recEnc == "x264" || recEnc == "x264_lowcpu"))
            append(QTStr("Basic.Settings.Output.Simple.Warn.Encoder"));
    }

    QString format = ui->simpleOutRecFormat->currentText();
    // mp4 and mov add the MP4 warning and the longer auto-remux text, except for lossless, whose
    // format row is hidden.
    const bool mp4 = quality != "Lossless" && (format == "mp4" || format == "mov");
    if (mp4)
        append(QTStr("OutputWarnings.MP4Recording"));
    SetAutoRemuxText(mp4);

    // No label is made when there is nothing to warn about.
    if (warning.isEmpty())
        return;

    simpleRecWarningLabel = new QLabel(warning, this);
    simpleRecWarningLabel->setObjectName("warningLabel");
    simpleRecWarningLabel->setWordWrap(true);
    ui->simpleOutInfoLayout->addWidget(simpleRecWarningLabel);
}

void VYNBasicSettings::SimpleReplayBufferChanged()
{
    QString quality = ui->simpleOutRecQuality->currentData().toString();
    const bool replayBufferEnabled = ui->simpleReplayBuf->isChecked();
    const bool lossless = quality == "Lossless";
    const bool streamQuality = quality == "Stream";

    // The size limit is hidden for stream quality, where the memory estimate is known from the
    // stream's bitrates.
    ui->simpleRBMegsMax->setVisible(!streamQuality);
    ui->simpleRBMegsMaxLabel->setVisible(!streamQuality);

    // For example, 2500 video plus 160 audio over 20 s gives 2660 × 20 × 125 / 1048576, which is 6
    // MB.
    int vbitrate = BitrateOfText(ui->simpleOutputVBitrate->text());
    int abitrate = BitrateOfText(ui->simpleOutputABitrate->currentText());
    int seconds = ui->simpleRBSecMax->value();
    int64_t memMB = ReplayMemoryMB(vbitrate + abitrate, seconds);

    // Only stream quality records at these bitrates, so other qualities get the "unknown" text.
    if (streamQuality)
        ui->simpleRBEstimate->setText(QTStr("Basic.Settings.Output.ReplayBuffer.Estimate").arg(memMB));
    else
        ui->simpleRBEstimate->setText(QTStr("Basic.Settings.Output.ReplayBuffer.EstimateUnknown"));

    // Lossless recording offers no replay buffer: both the checkbox and its group are hidden.
    ui->replayBufferGroupBox->setVisible(!lossless && replayBufferEnabled);
    ui->simpleReplayBuf->setVisible(!lossless);

    UpdateAutomaticReplayBufferCheckboxes();
}

void VYNBasicSettings::UpdateAutomaticReplayBufferCheckboxes()
{
    bool state = false;
    QCheckBox *replayBuffer = nullptr;
    // Index 0 is simple mode and 1 is advanced. Any other index leaves no checkbox, and both
    // options below are disabled.
    switch (ui->outputMode->currentIndex()) {
    case 0:
        replayBuffer = ui->simpleReplayBuf;
        break;
    case 1:
        replayBuffer = ui->advReplayBuf;
        break;
    }
    if (replayBuffer) {
        state = replayBuffer->isChecked();
        // The replay buffer checkbox cannot be toggled while the buffer is running.
        replayBuffer->setEnabled(!vyn_frontend_replay_buffer_active());
    }
    // Both options need the buffer on; keeping the buffer after the stream stops also needs it to
    // start with streaming.
    ui->replayWhileStreaming->setEnabled(state);
    ui->keepReplayStreamStops->setEnabled(state && ui->replayWhileStreaming->isChecked());
}

void VYNBasicSettings::UpdateSimpleOutStreamDelayEstimate()
{
    int seconds = ui->streamDelaySec->value();
    int vBitrate = BitrateOfText(ui->simpleOutputVBitrate->text());
    int aBitrate = BitrateOfText(ui->simpleOutputABitrate->currentText());
    // Uses the same video and audio bitrates as the replay estimate, with the delay's seconds.
    ui->streamDelayInfo->setText(MakeMemorySizeString(vBitrate + aBitrate, seconds));
}

void VYNBasicSettings::on_simpleOutputBrowse_clicked()
{
    // A cancelled dialog returns an empty string, which leaves the path as it was.
    QString dir = SelectDirectory(this, QTStr("Basic.Settings.Output.SelectDirectory"), ui->simpleOutputPath->text());
    if (!dir.isEmpty())
        ui->simpleOutputPath->setText(dir);
}

// ---------------------------------------------------------------------------
// Advanced mode

void VYNBasicSettings::on_advOutEncoder_currentIndexChanged(int)
{
    QString encoder = ui->advOutEncoder->currentData().toString();

    // A user's change rebuilds the stream view. Returning to the profile's encoder reloads its
    // saved file; any other encoder starts from defaults. The new view is marked changed so a save
    // writes it. While loading, LoadAdvOutputStreamingEncoderProperties builds the view instead.
    if (!loading) {
        const bool loadSettings = encoder == lastAdvStreamEncoder;
        ReplaceStreamEncoderView(Utf8Text(encoder).c_str(), loadSettings ? "streamEncoder.json" : nullptr, true);
    }

    ui->advOutUseRescale->setVisible(true);
    ui->advOutRescale->setVisible(true);
}

void VYNBasicSettings::on_advOutRecEncoder_currentIndexChanged(int idx)
{
    // The old record view is removed on every user change, including a switch to sharing.
    if (!loading)
        ReplaceRecordEncoderView(nullptr, nullptr, false);

    // Index 0 is sharing the stream encoder, and -1 arrives while the list is cleared; neither has
    // settings of its own to show.
    if (idx <= 0) {
        // Rescale is unchecked, so a shared recording is saved without a rescale of its own.
        ui->advOutRecUseRescale->setChecked(false);
        ui->advOutRecUseRescale->setVisible(false);
        ui->advOutRecRescaleContainer->setVisible(false);
        ui->advOutRecEncoderProps->setVisible(false);
        return;
    }

    QString encoder = ui->advOutRecEncoder->currentData().toString();
    // As with the stream view, only the encoder last stored in the profile reloads
    // recordEncoder.json; any other starts from its defaults.
    const bool loadSettings = encoder == lastAdvRecordEncoder;

    if (!loading)
        ReplaceRecordEncoderView(Utf8Text(encoder).c_str(), loadSettings ? "recordEncoder.json" : nullptr, true);

    ui->advOutRecUseRescale->setVisible(true);
    ui->advOutRecRescaleContainer->setVisible(true);
    ui->advOutRecEncoderProps->setVisible(true);
}

void VYNBasicSettings::on_advOutRecPathBrowse_clicked()
{
    QString dir = SelectDirectory(this, QTStr("Basic.Settings.Output.SelectDirectory"), ui->advOutRecPath->text());
    if (!dir.isEmpty())
        ui->advOutRecPath->setText(dir);
}

void VYNBasicSettings::AdvOutRecCheckWarnings()
{
    QString errorText;
    QString warningText;
    // True when at least one of the six recording track boxes is checked.
    const bool anyTrack = TrackMask({ui->advOutRecTrack1, ui->advOutRecTrack2, ui->advOutRecTrack3, ui->advOutRecTrack4,
                                     ui->advOutRecTrack5, ui->advOutRecTrack6}) != 0;

    // Sharing the stream encoder, index 0, adds the cannot-pause warning.
    if (ui->advOutRecEncoder->currentIndex() == 0)
        warningText = QTStr("OutputWarnings.CannotPause");

    QString format = ui->advOutRecFormat->currentText();
    // FLV shows the single-track radios. Other formats show the multi-track boxes and need at
    // least one checked; having none is an error.
    if (format == "flv") {
        ui->advRecTrackWidget->setCurrentWidget(ui->flvTracks);
    } else {
        ui->advRecTrackWidget->setCurrentWidget(ui->recTracks);
        if (!anyTrack)
            errorText = QTStr("OutputWarnings.NoTracksSelected");
    }

    const bool mp4 = format == "mp4" || format == "mov";
    if (mp4) {
        if (!warningText.isEmpty())
            warningText += "\n\n";
        warningText += QTStr("OutputWarnings.MP4Recording");
    }
    SetAutoRemuxText(mp4);

    // The label is rebuilt on every check, so at most one message is shown.
    delete advRecWarningLabel;

    if (errorText.isEmpty() && warningText.isEmpty())
        return;

    // An error takes precedence: only its text is shown, under the error style name, and the
    // warnings wait until it is resolved.
    const bool error = !errorText.isEmpty();
    advRecWarningLabel = new QLabel(error ? errorText : warningText, this);
    advRecWarningLabel->setObjectName(error ? "errorLabel" : "warningLabel");
    advRecWarningLabel->setWordWrap(true);

    if (auto *form = qobject_cast<QFormLayout *>(ui->advOutRecTopContainer->layout()))
        form->addRow(nullptr, advRecWarningLabel);
}

void VYNBasicSettings::AdvOutSplitFileChanged()
{
    const bool splitFile = ui->advOutSplitFile->isChecked();
    // The value is -1 when splitting is off, which hides both the time and size rows. Manual,
    // index 2, shows neither.
    const int splitFileType = splitFile ? ui->advOutSplitFileType->currentIndex() : -1;

    ui->advOutSplitFileType->setEnabled(splitFile);
    ui->advOutSplitFileTimeLabel->setVisible(splitFileType == 0);
    ui->advOutSplitFileTime->setVisible(splitFileType == 0);
    ui->advOutSplitFileSizeLabel->setVisible(splitFileType == 1);
    ui->advOutSplitFileSize->setVisible(splitFileType == 1);
}

void VYNBasicSettings::AdvReplayBufferChanged()
{
    // Sharing is read from the entry's text, which is the translated label of the first recording
    // entry.
    const bool shared =
        ui->advOutRecEncoder->currentText() == QTStr("Basic.Settings.Output.Adv.Recording.UseStreamEncoder");
    VYNData settings;

    // The live view of the encoder that records is used when it exists: the stream view while
    // sharing, else the record view.
    if (shared && streamEncoderView) {
        settings = streamEncoderView->GetSettings();
    } else if (!shared && recordEncoderView) {
        settings = recordEncoderView->GetSettings();
    } else {
        // While the page loads the views may not exist yet: the stored
        // settings over the encoder's defaults stand in for them.
        QString type =
            shared ? ui->advOutEncoder->currentData().toString() : ui->advOutRecEncoder->currentData().toString();
        // A type with no defaults, such as an empty box, leaves the estimate as it was.
        VYNDataAutoRelease defaults = vyn_encoder_defaults(Utf8Text(type).c_str());
        if (!defaults)
            return;
        char encoderJsonPath[512];
        if (main->GetProfilePath(encoderJsonPath, sizeof(encoderJsonPath), "recordEncoder.json") > 0) {
            VYNDataAutoRelease data = vyn_data_create_from_json_file_safe(encoderJsonPath, "bak");
            if (data)
                vyn_data_apply(defaults, data);
        }
        settings = defaults.Get();
    }

    // A missing rate control reads as empty text, which matches none of the cases below, so the
    // size stays unknown.
    int vbitrate = (int)vyn_data_get_int(settings, "bitrate");
    const char *rateControl = vyn_data_get_string(settings, "rate_control");
    if (!rateControl)
        rateControl = "";

    const bool lossless = strcmp(rateControl, "lossless") == 0;
    // The replay buffer is refused for lossless rate control and for the custom FFmpeg type, index
    // 1.
    const bool allowed = !lossless && ui->advOutRecType->currentIndex() != 1;

    QCheckBox *recTracks[] = {ui->advOutRecTrack1, ui->advOutRecTrack2, ui->advOutRecTrack3,
                              ui->advOutRecTrack4, ui->advOutRecTrack5, ui->advOutRecTrack6};
    QComboBox *bitrates[] = {ui->advOutTrack1Bitrate, ui->advOutTrack2Bitrate, ui->advOutTrack3Bitrate,
                             ui->advOutTrack4Bitrate, ui->advOutTrack5Bitrate, ui->advOutTrack6Bitrate};
    // Only checked recording tracks add their bitrate: tracks 1 and 2 at 160 each add 320.
    int abitrate = 0;
    for (int i = 0; i < 6; i++)
        if (recTracks[i]->isChecked())
            abitrate += BitrateOfText(bitrates[i]->currentText());

    // For example, 2500 + 320 kbps over 20 s gives 2820 × 20 × 125 / 1048576, which is 6 MB.
    int64_t memMB = ReplayMemoryMB(abitrate + vbitrate, ui->advRBSecMax->value());

    // The estimate counts only for CBR, VBR or ABR with a non-zero bitrate. For anything else the
    // size limit is shown instead of an estimate.
    const bool varRateControl =
        astrcmpi(rateControl, "CBR") == 0 || astrcmpi(rateControl, "VBR") == 0 || astrcmpi(rateControl, "ABR") == 0;
    const bool known = vbitrate != 0 && varRateControl;

    ui->advRBMegsMax->setVisible(!known);
    ui->advRBMegsMaxLabel->setVisible(!known);

    if (known)
        ui->advRBEstimate->setText(QTStr("Basic.Settings.Output.ReplayBuffer.Estimate").arg(memMB));
    else
        ui->advRBEstimate->setText(QTStr("Basic.Settings.Output.ReplayBuffer.EstimateUnknown"));

    // The frame of options is enabled only while the buffer is allowed and checked; the checkbox
    // itself only while allowed.
    ui->advReplayBufferFrame->setEnabled(allowed && ui->advReplayBuf->isChecked());
    ui->advReplayBuf->setEnabled(allowed);

    UpdateAutomaticReplayBufferCheckboxes();
}

void VYNBasicSettings::UpdateStreamDelayEstimate()
{
    // Index 0 is simple mode; any other index uses the advanced estimate.
    if (ui->outputMode->currentIndex() == 0)
        UpdateSimpleOutStreamDelayEstimate();
    else
        UpdateAdvOutStreamDelayEstimate();

    UpdateAutomaticReplayBufferCheckboxes();
}

// The stream's audio is the track whose radio is checked now, so the
// estimate follows the user's choice before it is saved.
void VYNBasicSettings::UpdateAdvOutStreamDelayEstimate()
{
    // With no view yet, as early in loading, the text is left as it is.
    if (!streamEncoderView)
        return;

    VYNData settings = streamEncoderView->GetSettings();
    int trackIndex = CheckedNumber(
        {ui->advOutTrack1, ui->advOutTrack2, ui->advOutTrack3, ui->advOutTrack4, ui->advOutTrack5, ui->advOutTrack6});
    QComboBox *bitrates[] = {ui->advOutTrack1Bitrate, ui->advOutTrack2Bitrate, ui->advOutTrack3Bitrate,
                             ui->advOutTrack4Bitrate, ui->advOutTrack5Bitrate, ui->advOutTrack6Bitrate};

    int vBitrate = (int)vyn_data_get_int(settings, "bitrate");
    // With no radio checked (0), no audio is counted.
    int aBitrate = trackIndex >= 1 ? BitrateOfText(bitrates[trackIndex - 1]->currentText()) : 0;

    // The same conversion as the simple estimate: kbit/s × seconds / 8000 megabytes.
    ui->streamDelayInfo->setText(MakeMemorySizeString(vBitrate + aBitrate, ui->streamDelaySec->value()));
}

// ---------------------------------------------------------------------------
// FFmpeg output

namespace
{

// A container of the format list: the name and MIME type the profile
// stores, and the node of the dialog's list it came from.
struct FormatDesc {
    // name and mimeType are read from the profile or from the list, and desc is null for a value
    // read from the profile.
    const char *name = nullptr;
    const char *mimeType = nullptr;
    const ff_format_desc *desc = nullptr;

    bool operator==(const FormatDesc &other) const
    {
        // Compares name and MIME type as text, not as pointers, so a value read from the profile
        // matches the list's entry; desc is ignored. A null name and an empty one compare equal.
        return QString::fromUtf8(name) == QString::fromUtf8(other.name) &&
               QString::fromUtf8(mimeType) == QString::fromUtf8(other.mimeType);
    }
};

// An encoder of the FFmpeg encoder lists; (null, 0) is the disable entry.
struct CodecDesc {
    const char *name = nullptr;
    int id = 0;

    bool operator==(const CodecDesc &other) const
    {
        // Both the id and the name must match; two null names compare equal, so (null, 0) matches
        // only the disable entry.
        return id == other.id && QString::fromUtf8(name) == QString::fromUtf8(other.name);
    }
};

} // namespace

// Registers both types with Qt's meta-type system, so they can be held as combo item data in a
// QVariant.
Q_DECLARE_METATYPE(FormatDesc)
Q_DECLARE_METATYPE(CodecDesc)

static void AddCodec(QComboBox *combo, const ff_codec_desc *codec_desc)
{
    // Alias codecs show their base encoder in brackets, such as "name (base)". The item data holds
    // the name and id that FindEncoder and SaveEncoder read.
    QString itemText = QString::fromUtf8(ff_codec_desc_name(codec_desc));
    if (ff_codec_desc_is_alias(codec_desc))
        itemText += QString(" (%1)").arg(QString::fromUtf8(ff_codec_desc_base_name(codec_desc)));

    CodecDesc cd{ff_codec_desc_name(codec_desc), ff_codec_desc_id(codec_desc)};
    combo->addItem(itemText, QVariant::fromValue(cd));
}

// A linear search by name and id over the items' data; it gives -1 when there is no match.
static int FindEncoder(QComboBox *combo, const char *name, int id)
{
    CodecDesc codecDesc{name, id};
    for (int i = 0; i < combo->count(); i++) {
        QVariant v = combo->itemData(i);
        if (!v.isNull() && codecDesc == v.value<CodecDesc>())
            return i;
    }
    return -1;
}

static void AddDefaultCodec(QComboBox *combo, const ff_format_desc *formatDesc, ff_codec_type codecType)
{
    // The format's default codec id for the given media type. An id of 0 means the format has
    // none, and then no default name is looked up.
    int id = 0;
    switch (codecType) {
    case FF_CODEC_AUDIO:
        id = ff_format_desc_audio(formatDesc);
        break;
    case FF_CODEC_VIDEO:
        id = ff_format_desc_video(formatDesc);
        break;
    default:
        break;
    }
    const char *name = id ? ff_format_desc_get_default_name(formatDesc, codecType) : nullptr;

    // An entry for the same encoder is removed first, so the default appears once, with the
    // "default" suffix.
    int existingIdx = FindEncoder(combo, name, id);
    if (existingIdx >= 0)
        combo->removeItem(existingIdx);

    CodecDesc cd{name, id};
    combo->addItem(
        QString("%1 (%2)").arg(QString::fromUtf8(name), QTStr("Basic.Settings.Output.Adv.FFmpeg.AVEncoderDefault")),
        QVariant::fromValue(cd));
}

void VYNBasicSettings::LoadFormats()
{
    // Signals are blocked so filling the list does not run the format handler for each item.
    const bool blocked = ui->advOutFFFormat->blockSignals(true);
    ui->advOutFFFormat->clear();

    // The list entries keep pointers into formatList, so the old list is freed only when the
    // entries are rebuilt. The new list must live as long as the box's items.
    ff_format_desc_free(formatList);
    formatList = ff_format_supported();

    for (const ff_format_desc *desc = formatList; desc; desc = ff_format_desc_next(desc)) {
        // Formats with neither audio nor video are left out. Those with exactly one are marked as
        // audio-only or video-only.
        const bool audio = ff_format_desc_has_audio(desc);
        const bool video = ff_format_desc_has_video(desc);
        if (!audio && !video)
            continue;
        QString itemText = QString::fromUtf8(ff_format_desc_name(desc));
        if (audio ^ video)
            itemText += QString(" (%1)").arg(QTStr(audio ? "Basic.Settings.Output.Adv.FFmpeg.FormatAudio"
                                                         : "Basic.Settings.Output.Adv.FFmpeg.FormatVideo"));
        FormatDesc fd{ff_format_desc_name(desc), ff_format_desc_mime_type(desc), desc};
        ui->advOutFFFormat->addItem(itemText, QVariant::fromValue(fd));
    }

    // Sorted by text, then the default entry is placed first. Its null data is what the format
    // handler and SaveFormat read as "default".
    ui->advOutFFFormat->model()->sort(0);
    ui->advOutFFFormat->insertItem(0, QTStr("Basic.Settings.Output.Adv.FFmpeg.FormatDefault"));
    ui->advOutFFFormat->blockSignals(blocked);
}

void VYNBasicSettings::ReloadCodecs(const ff_format_desc *formatDesc)
{
    // Blocked while the lists are emptied and refilled, so the encoder handlers do not change the
    // enabled state for each step.
    const bool audioBlocked = ui->advOutFFAEncoder->blockSignals(true);
    const bool videoBlocked = ui->advOutFFVEncoder->blockSignals(true);
    ui->advOutFFAEncoder->clear();
    ui->advOutFFVEncoder->clear();

    if (formatDesc) {
        // When "ignore compatibility" is checked, the list also includes codecs the format does
        // not normally take.
        const ff_codec_desc *codecs = ff_codec_supported(formatDesc, ui->advOutFFIgnoreCompat->isChecked());
        for (const ff_codec_desc *codec = codecs; codec; codec = ff_codec_desc_next(codec)) {
            switch (ff_codec_desc_type(codec)) {
            case FF_CODEC_AUDIO:
                AddCodec(ui->advOutFFAEncoder, codec);
                break;
            case FF_CODEC_VIDEO:
                AddCodec(ui->advOutFFVEncoder, codec);
                break;
            default:
                break;
            }
        }
        ff_codec_desc_free(codecs);

        // A format with a default codec for a media type gets that codec as an entry marked
        // "default".
        if (ff_format_desc_audio(formatDesc) != 0)
            AddDefaultCodec(ui->advOutFFAEncoder, formatDesc, FF_CODEC_AUDIO);
        if (ff_format_desc_video(formatDesc) != 0)
            AddDefaultCodec(ui->advOutFFVEncoder, formatDesc, FF_CODEC_VIDEO);

        // The "disable" entry is inserted at 0 after sorting, with a zero CodecDesc that
        // CodecEnabled reads as disabled.
        ui->advOutFFAEncoder->model()->sort(0);
        ui->advOutFFVEncoder->model()->sort(0);

        QVariant disable = QVariant::fromValue(CodecDesc());
        ui->advOutFFAEncoder->insertItem(0, QTStr("Basic.Settings.Output.Adv.FFmpeg.AVEncoderDisable"), disable);
        ui->advOutFFVEncoder->insertItem(0, QTStr("Basic.Settings.Output.Adv.FFmpeg.AVEncoderDisable"), disable);
    }

    ui->advOutFFAEncoder->blockSignals(audioBlocked);
    ui->advOutFFVEncoder->blockSignals(videoBlocked);
}

// The resolution combo follows the rescale box as it is now, so checking it
// and then choosing another format or encoder keeps the combo usable.
void VYNBasicSettings::SetAdvOutputFFmpegEnablement(int type, bool enabled, bool enableEncoder)
{
    const bool rescale = ui->advOutFFUseRescale->isChecked();

    switch (type) {
    case FF_CODEC_VIDEO:
        ui->advOutFFVBitrate->setEnabled(enabled);
        ui->advOutFFVGOPSize->setEnabled(enabled);
        ui->advOutFFUseRescale->setEnabled(enabled);
        ui->advOutFFRescale->setEnabled(enabled && rescale);
        // The encoder box stays usable when the disabling came from the encoder box itself
        // (enableEncoder), so the user can pick another encoder. A format without that media type
        // disables it.
        ui->advOutFFVEncoder->setEnabled(enabled || enableEncoder);
        ui->advOutFFVCfg->setEnabled(enabled);
        break;
    case FF_CODEC_AUDIO:
        ui->advOutFFABitrate->setEnabled(enabled);
        ui->advOutFFAEncoder->setEnabled(enabled || enableEncoder);
        ui->advOutFFACfg->setEnabled(enabled);
        for (QCheckBox *track : {ui->advOutFFTrack1, ui->advOutFFTrack2, ui->advOutFFTrack3, ui->advOutFFTrack4,
                                 ui->advOutFFTrack5, ui->advOutFFTrack6})
            track->setEnabled(enabled);
        break;
    default:
        break;
    }
}

void VYNBasicSettings::on_advOutFFFormat_currentIndexChanged(int idx)
{
    QVariant itemDataVariant = ui->advOutFFFormat->itemData(idx);

    // The default entry has null data: both encoder lists are emptied, and the generic description
    // is shown.
    if (itemDataVariant.isNull()) {
        ReloadCodecs(nullptr);
        ui->advOutFFFormatDesc->setText(QTStr("Basic.Settings.Output.Adv.FFmpeg.FormatDescDef"));
        return;
    }

    const ff_format_desc *desc = itemDataVariant.value<FormatDesc>().desc;
    // Controls are enabled by which media the format has before the codec lists are rebuilt; the
    // rebuild's own signals are blocked.
    SetAdvOutputFFmpegEnablement(FF_CODEC_AUDIO, ff_format_desc_has_audio(desc), false);
    SetAdvOutputFFmpegEnablement(FF_CODEC_VIDEO, ff_format_desc_has_video(desc), false);
    ReloadCodecs(desc);
    ui->advOutFFFormatDesc->setText(QString::fromUtf8(ff_format_desc_long_name(desc)));

    // The format's default encoders are selected when listed. These index changes are not blocked,
    // so the encoder handlers run and set the enabled state.
    int audio = FindEncoder(ui->advOutFFAEncoder, ff_format_desc_get_default_name(desc, FF_CODEC_AUDIO),
                            ff_format_desc_audio(desc));
    int video = FindEncoder(ui->advOutFFVEncoder, ff_format_desc_get_default_name(desc, FF_CODEC_VIDEO),
                            ff_format_desc_video(desc));
    if (audio != -1)
        ui->advOutFFAEncoder->setCurrentIndex(audio);
    if (video != -1)
        ui->advOutFFVEncoder->setCurrentIndex(video);
}

void VYNBasicSettings::on_advOutFFIgnoreCompat_stateChanged(int)
{
    // Replays the format change, so the codec lists are rebuilt under the new compatibility
    // setting and the defaults are selected again.
    on_advOutFFFormat_currentIndexChanged(ui->advOutFFFormat->currentIndex());
}

static bool CodecEnabled(QComboBox *combo, int idx)
{
    // Only the disable entry has both id 0 and a null name; every other entry counts as enabled.
    CodecDesc desc = combo->itemData(idx).value<CodecDesc>();
    return desc.id != 0 || desc.name != nullptr;
}

void VYNBasicSettings::on_advOutFFAEncoder_currentIndexChanged(int idx)
{
    // An empty box has index -1, whose data is null, so nothing changes while the list is cleared.
    if (!ui->advOutFFAEncoder->itemData(idx).isNull())
        SetAdvOutputFFmpegEnablement(FF_CODEC_AUDIO, CodecEnabled(ui->advOutFFAEncoder, idx), true);
}

void VYNBasicSettings::on_advOutFFVEncoder_currentIndexChanged(int idx)
{
    if (!ui->advOutFFVEncoder->itemData(idx).isNull())
        SetAdvOutputFFmpegEnablement(FF_CODEC_VIDEO, CodecEnabled(ui->advOutFFVEncoder, idx), true);
}

void VYNBasicSettings::on_advOutFFType_currentIndexChanged(int idx)
{
    // The no-space filename option applies only to file output, index 0.
    ui->advOutFFNoSpace->setHidden(idx != 0);
}

void VYNBasicSettings::on_advOutFFPathBrowse_clicked()
{
    QString dir = SelectDirectory(this, QTStr("Basic.Settings.Output.SelectDirectory"), ui->advOutRecPath->text());
    if (!dir.isEmpty())
        ui->advOutFFRecPath->setText(dir);
}

void VYNBasicSettings::LoadAdvOutputFFmpegSettings()
{
    config_t *config = main->Config();
    bool saveToFile = config_get_bool(config, "AdvOut", "FFOutputToFile");
    const char *path = config_get_string(config, "AdvOut", "FFFilePath");
    bool noSpace = config_get_bool(config, "AdvOut", "FFFileNameWithoutSpace");
    const char *url = config_get_string(config, "AdvOut", "FFURL");
    const char *format = config_get_string(config, "AdvOut", "FFFormat");
    const char *mimeType = config_get_string(config, "AdvOut", "FFFormatMimeType");
    const char *muxCustom = config_get_string(config, "AdvOut", "FFMCustom");
    int videoBitrate = (int)config_get_int(config, "AdvOut", "FFVBitrate");
    int gopSize = (int)config_get_int(config, "AdvOut", "FFVGOPSize");
    bool rescale = config_get_bool(config, "AdvOut", "FFRescale");
    bool codecCompat = config_get_bool(config, "AdvOut", "FFIgnoreCompat");
    const char *rescaleRes = config_get_string(config, "AdvOut", "FFRescaleRes");
    const char *vEncoder = config_get_string(config, "AdvOut", "FFVEncoder");
    int vEncoderId = (int)config_get_int(config, "AdvOut", "FFVEncoderId");
    const char *vEncCustom = config_get_string(config, "AdvOut", "FFVCustom");
    int audioBitrate = (int)config_get_int(config, "AdvOut", "FFABitrate");
    int64_t audioMixes = config_get_int(config, "AdvOut", "FFAudioMixes");
    const char *aEncoder = config_get_string(config, "AdvOut", "FFAEncoder");
    int aEncoderId = (int)config_get_int(config, "AdvOut", "FFAEncoderId");
    const char *aEncCustom = config_get_string(config, "AdvOut", "FFACustom");

    // Output to file selects index 0; otherwise index 1, output to a URL.
    ui->advOutFFType->setCurrentIndex(saveToFile ? 0 : 1);
    ui->advOutFFRecPath->setText(QString::fromUtf8(path));
    ui->advOutFFNoSpace->setChecked(noSpace);
    ui->advOutFFURL->setText(QString::fromUtf8(url));

    // The stored format is matched by name and MIME type, and with no match, index 0, the default
    // entry, stays. When the index changes, the format handler rebuilds the codec lists before the
    // stored encoders are looked up below.
    FormatDesc stored{format, mimeType, nullptr};
    int formatIndex = 0;
    for (int i = 0; i < ui->advOutFFFormat->count(); i++) {
        QVariant v = ui->advOutFFFormat->itemData(i);
        if (!v.isNull() && v.value<FormatDesc>() == stored) {
            formatIndex = i;
            break;
        }
    }
    ui->advOutFFFormat->setCurrentIndex(formatIndex);

    ui->advOutFFMCfg->setText(QString::fromUtf8(muxCustom));
    ui->advOutFFVBitrate->setValue(videoBitrate);
    ui->advOutFFVGOPSize->setValue(gopSize);
    ui->advOutFFUseRescale->setChecked(rescale);
    ui->advOutFFIgnoreCompat->setChecked(codecCompat);
    // The resolution box follows the stored rescale choice, as in the other modes.
    ui->advOutFFRescale->setEnabled(rescale);
    ui->advOutFFRescale->setCurrentText(QString::fromUtf8(rescaleRes));

    // A stored encoder missing from the rebuilt list leaves the format's default selected.
    int video = FindEncoder(ui->advOutFFVEncoder, vEncoder, vEncoderId);
    if (video != -1)
        ui->advOutFFVEncoder->setCurrentIndex(video);
    ui->advOutFFVCfg->setText(QString::fromUtf8(vEncCustom));
    ui->advOutFFABitrate->setValue(audioBitrate);

    int audio = FindEncoder(ui->advOutFFAEncoder, aEncoder, aEncoderId);
    if (audio != -1)
        ui->advOutFFAEncoder->setCurrentIndex(audio);
    ui->advOutFFACfg->setText(QString::fromUtf8(aEncCustom));

    // FFAudioMixes is a bit mask, and bit i checks track i + 1.
    CheckTracks({ui->advOutFFTrack1, ui->advOutFFTrack2, ui->advOutFFTrack3, ui->advOutFFTrack4, ui->advOutFFTrack5,
                 ui->advOutFFTrack6},
                audioMixes);
}

void VYNBasicSettings::SaveFormat(QComboBox *combo)
{
    config_t *config = main->Config();
    QVariant v = combo->currentData();
    // For the default format, the name and MIME type are cleared and the extension key is removed.
    if (v.isNull()) {
        config_set_string(config, "AdvOut", "FFFormat", nullptr);
        config_set_string(config, "AdvOut", "FFFormatMimeType", nullptr);
        config_remove_value(config, "AdvOut", "FFExtension");
        return;
    }

    FormatDesc desc = v.value<FormatDesc>();
    config_set_string(config, "AdvOut", "FFFormat", desc.name);
    config_set_string(config, "AdvOut", "FFFormatMimeType", desc.mimeType);

    // Only the first listed extension is stored: "mp4,m4a" gives "mp4"; a format with none stores
    // empty text.
    const char *ext = ff_format_desc_extensions(desc.desc);
    std::string extStr = ext ? ext : "";
    size_t comma = extStr.find(',');
    if (comma != std::string::npos)
        extStr.resize(comma);
    config_set_string(config, "AdvOut", "FFExtension", extStr.c_str());
}

void VYNBasicSettings::SaveEncoder(QComboBox *combo, const char *section, const char *value)
{
    QVariant v = combo->currentData();
    CodecDesc cd = v.isNull() ? CodecDesc() : v.value<CodecDesc>();
    config_t *config = main->Config();
    // The id goes under "<value>Id" and the name under value, as in FFVEncoderId and FFVEncoder.
    // The disable entry or an empty box stores id 0 and no name.
    config_set_int(config, section, QString("%1Id").arg(value).toUtf8().constData(), cd.id);
    config_set_string(config, section, value, cd.id != 0 ? cd.name : nullptr);
}

// ---------------------------------------------------------------------------
// Saving

int VYNBasicSettings::CurrentFLVTrack()
{
    // 1-based number of the checked FLV radio; 0 when none is checked.
    return CheckedNumber({ui->flvTrack1, ui->flvTrack2, ui->flvTrack3, ui->flvTrack4, ui->flvTrack5, ui->flvTrack6});
}

// Writes a view's settings to the profile when the user changed them; a
// failed write keeps the page unsaved.
void VYNBasicSettings::SaveEncoderSettings(VYNPropertiesView *view, const char *file)
{
    // Views the user did not change are not written, so the profile's file stays as it was.
    if (!view || !view->property("changed").toBool())
        return;

    char encoderJsonPath[512];
    // If the profile path cannot be resolved, nothing is written.
    if (main->GetProfilePath(encoderJsonPath, sizeof(encoderJsonPath), file) <= 0)
        return;
    vyn_data_t *settings = view->GetSettings();
    if (!settings)
        return;

    // The safe save writes through a temporary file and keeps a backup. If it fails,
    // PageSaveFailed reports the file for the output page.
    if (!vyn_data_save_json_safe(settings, encoderJsonPath, "tmp", "bak"))
        PageSaveFailed(OutputPage, QTStr("Basic.Settings.SaveFailed.EncoderSettings").arg(QString::fromUtf8(file)));
}

void VYNBasicSettings::SaveOutputSettings()
{
    config_t *config = main->Config();

    config_set_string(config, "Output", "Mode", ui->outputMode->currentIndex() == 1 ? "Advanced" : "Simple");

    // The preset key follows the selected stream encoder's family, so the preset is stored under
    // that family's key.
    const char *presetKey = SimplePresetKey(ui->simpleOutStrEncoder->currentData().toString());

    SaveSpinBox(ui->simpleOutputVBitrate, "SimpleOutput", "VBitrate");
    SaveComboData(ui->simpleOutStrEncoder, "SimpleOutput", "StreamEncoder");
    SaveCombo(ui->simpleOutputABitrate, "SimpleOutput", "ABitrate");
    SaveEdit(ui->simpleOutputPath, "SimpleOutput", "FilePath");
    SaveCheckBox(ui->simpleNoSpace, "SimpleOutput", "FileNameWithoutSpace");
    SaveCombo(ui->simpleOutRecFormat, "SimpleOutput", "RecFormat");
    SaveCheckBox(ui->simpleOutAdvanced, "SimpleOutput", "UseAdvanced");
    SaveComboData(ui->simpleOutPreset, "SimpleOutput", presetKey);
    SaveEdit(ui->simpleOutCustom, "SimpleOutput", "x264Settings");
    SaveComboData(ui->simpleOutRecQuality, "SimpleOutput", "RecQuality");
    SaveComboData(ui->simpleOutRecEncoder, "SimpleOutput", "RecEncoder");
    SaveEdit(ui->simpleOutMuxCustom, "SimpleOutput", "MuxerCustom");
    SaveCheckBox(ui->simpleReplayBuf, "SimpleOutput", "RecRB");
    SaveSpinBox(ui->simpleRBSecMax, "SimpleOutput", "RecRBTime");
    SaveSpinBox(ui->simpleRBMegsMax, "SimpleOutput", "RecRBSize");

    // Updated while saving, so a later switch back to this encoder reloads the file this save
    // writes.
    lastAdvStreamEncoder =
        ui->advOutEncoder->currentIndex() == -1 ? QString() : ui->advOutEncoder->currentData().toString();
    SaveComboData(ui->advOutEncoder, "AdvOut", "Encoder");
    SaveCheckBox(ui->advOutUseRescale, "AdvOut", "Rescale");
    SaveCombo(ui->advOutRescale, "AdvOut", "RescaleRes");
    // When no track is checked (0), the stored track index is left as it was.
    int trackIndex = CheckedNumber(
        {ui->advOutTrack1, ui->advOutTrack2, ui->advOutTrack3, ui->advOutTrack4, ui->advOutTrack5, ui->advOutTrack6});
    if (trackIndex)
        config_set_int(config, "AdvOut", "TrackIndex", trackIndex);
    config_set_string(config, "AdvOut", "RecType", ui->advOutRecType->currentIndex() == 1 ? "FFmpeg" : "Standard");

    lastAdvRecordEncoder =
        ui->advOutRecEncoder->currentIndex() == -1 ? QString() : ui->advOutRecEncoder->currentData().toString();
    SaveEdit(ui->advOutRecPath, "AdvOut", "RecFilePath");
    SaveCheckBox(ui->advOutNoSpace, "AdvOut", "RecFileNameWithoutSpace");
    SaveCombo(ui->advOutRecFormat, "AdvOut", "RecFormat");
    SaveComboData(ui->advOutRecEncoder, "AdvOut", "RecEncoder");
    SaveCheckBox(ui->advOutRecUseRescale, "AdvOut", "RecRescale");
    SaveCombo(ui->advOutRecRescale, "AdvOut", "RecRescaleRes");
    SaveEdit(ui->advOutMuxCustom, "AdvOut", "RecMuxerCustom");
    SaveCheckBox(ui->advOutSplitFile, "AdvOut", "RecSplitFile");
    const int splitType = ui->advOutSplitFileType->currentIndex();
    // The inverse of the load's mapping: 2 is "Manual", 1 is "Size", anything else is "Time".
    config_set_string(config, "AdvOut", "RecSplitFileType",
                      splitType == 2 ? "Manual" : (splitType == 1 ? "Size" : "Time"));
    SaveSpinBox(ui->advOutSplitFileTime, "AdvOut", "RecSplitFileTime");
    SaveSpinBox(ui->advOutSplitFileSize, "AdvOut", "RecSplitFileSize");
    // Stored as a bit mask of the checked tracks, which CheckTracks reads back at load.
    config_set_int(config, "AdvOut", "RecTracks",
                   TrackMask({ui->advOutRecTrack1, ui->advOutRecTrack2, ui->advOutRecTrack3, ui->advOutRecTrack4,
                              ui->advOutRecTrack5, ui->advOutRecTrack6}));
    config_set_int(config, "AdvOut", "FLVTrack", CurrentFLVTrack());

    config_set_bool(config, "AdvOut", "FFOutputToFile", ui->advOutFFType->currentIndex() == 0);
    SaveEdit(ui->advOutFFRecPath, "AdvOut", "FFFilePath");
    SaveCheckBox(ui->advOutFFNoSpace, "AdvOut", "FFFileNameWithoutSpace");
    SaveEdit(ui->advOutFFURL, "AdvOut", "FFURL");
    SaveFormat(ui->advOutFFFormat);
    SaveEdit(ui->advOutFFMCfg, "AdvOut", "FFMCustom");
    SaveSpinBox(ui->advOutFFVBitrate, "AdvOut", "FFVBitrate");
    SaveSpinBox(ui->advOutFFVGOPSize, "AdvOut", "FFVGOPSize");
    SaveCheckBox(ui->advOutFFUseRescale, "AdvOut", "FFRescale");
    SaveCheckBox(ui->advOutFFIgnoreCompat, "AdvOut", "FFIgnoreCompat");
    SaveCombo(ui->advOutFFRescale, "AdvOut", "FFRescaleRes");
    SaveEncoder(ui->advOutFFVEncoder, "AdvOut", "FFVEncoder");
    SaveEdit(ui->advOutFFVCfg, "AdvOut", "FFVCustom");
    SaveSpinBox(ui->advOutFFABitrate, "AdvOut", "FFABitrate");
    SaveEncoder(ui->advOutFFAEncoder, "AdvOut", "FFAEncoder");
    SaveEdit(ui->advOutFFACfg, "AdvOut", "FFACustom");
    config_set_int(config, "AdvOut", "FFAudioMixes",
                   TrackMask({ui->advOutFFTrack1, ui->advOutFFTrack2, ui->advOutFFTrack3, ui->advOutFFTrack4,
                              ui->advOutFFTrack5, ui->advOutFFTrack6}));

    QComboBox *bitrates[] = {ui->advOutTrack1Bitrate, ui->advOutTrack2Bitrate, ui->advOutTrack3Bitrate,
                             ui->advOutTrack4Bitrate, ui->advOutTrack5Bitrate, ui->advOutTrack6Bitrate};
    QLineEdit *names[] = {ui->advOutTrack1Name, ui->advOutTrack2Name, ui->advOutTrack3Name,
                          ui->advOutTrack4Name, ui->advOutTrack5Name, ui->advOutTrack6Name};
    for (int i = 0; i < 6; i++)
        SaveCombo(bitrates[i], "AdvOut", ("Track" + std::to_string(i + 1) + "Bitrate").c_str());
    for (int i = 0; i < 6; i++)
        SaveEdit(names[i], "AdvOut", ("Track" + std::to_string(i + 1) + "Name").c_str());

    // The VOD settings are written only while their widgets exist for the chosen service;
    // otherwise the stored values stay.
    if (advVodTrackBox) {
        if (simpleVodTrackBox)
            SaveCheckBox(simpleVodTrackBox, "SimpleOutput", "VodTrackEnabled");
        SaveCheckBox(advVodTrackBox, "AdvOut", "VodTrackEnabled");
        int vodIndex = CheckedNumber({advVodTrackRadios[0], advVodTrackRadios[1], advVodTrackRadios[2],
                                      advVodTrackRadios[3], advVodTrackRadios[4], advVodTrackRadios[5]});
        // When no VOD radio is checked, the stored index is left as it was.
        if (vodIndex)
            config_set_int(config, "AdvOut", "VodTrackIndex", vodIndex);
    }

    SaveCheckBox(ui->advReplayBuf, "AdvOut", "RecRB");
    SaveSpinBox(ui->advRBSecMax, "AdvOut", "RecRBTime");
    SaveSpinBox(ui->advRBMegsMax, "AdvOut", "RecRBSize");

    // The encoder files are written last, and only for views marked changed.
    SaveEncoderSettings(streamEncoderView, "streamEncoder.json");
    SaveEncoderSettings(recordEncoderView, "recordEncoder.json");

    // The profile now names the encoders shown: the notes of replaced ones
    // have been answered.
    for (QPointer<QLabel> &label : replacedEncoderLabels)
        if (label)
            label->hide();
}

// ---------------------------------------------------------------------------
// Outputs that stop while the dialog is open

void VYNBasicSettings::OutputStateEvent(enum vyn_frontend_event event, void *data)
{
    // The engine calls this with the dialog as data. The call is queued, so OutputsStopped runs
    // later from the event loop of the dialog's thread, not inside the engine's callback.
    switch (event) {
    case VYN_FE_STREAMING_STOPPED:
    case VYN_FE_RECORDING_STOPPED:
    case VYN_FE_REPLAY_BUFFER_STOPPED:
    case VYN_FE_VIRTUALCAM_STOPPED:
        QMetaObject::invokeMethod(static_cast<VYNBasicSettings *>(data), "OutputsStopped", Qt::QueuedConnection);
        break;
    default:
        break;
    }
}

void VYNBasicSettings::OutputsStopped()
{
    // Once an output stops, the mode and encoder controls unlock if no video is active, and the
    // replay buffer checkbox opens again.
    UpdateOutputLock();
    UpdateAutomaticReplayBufferCheckboxes();
}
