#pragma once

// Editing the key bindings of engine hotkeys: an edit that captures one key
// combination, the editor of one hotkey (a column of such edits with revert,
// clear, add and remove buttons) and the label in front of it.

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <string>
#include <vector>

#include <vyn.hpp>

Q_DECLARE_METATYPE(vyn_key_combination_t)

class QVBoxLayout;
class QWidget;

static inline bool operator!=(const vyn_key_combination_t &c1, const vyn_key_combination_t &c2)
{
    return c1.modifiers != c2.modifiers || c1.key != c2.key;
}

static inline bool operator==(const vyn_key_combination_t &c1, const vyn_key_combination_t &c2)
{
    return !(c1 != c2);
}

class VYNHotkeyEdit : public QLineEdit
{
    Q_OBJECT

public:
    VYNHotkeyEdit(QWidget *parent, vyn_key_combination_t original, QWidget *settings);
    explicit VYNHotkeyEdit(QWidget *parent = nullptr);

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void UpdateDuplicationState();

    vyn_key_combination_t savedCombo;
    vyn_key_combination_t currentCombo;
    QWidget *settingsDialog = nullptr;
    bool isModified = false;
    bool isDuplicate = false;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

    void RenderKey();
    void InitSignalHandler();
    void CreateDupeIcon();

    VYNSignal layoutSignal;
    QAction *conflictAction = nullptr;
    // The text of the key held, as RenderKey last showed it.
    QString shownText;

public slots:
    void HandleNewKey(vyn_key_combination_t new_key);
    void ReloadKeyLayout();
    void ResetKey();
    void ClearKey();

signals:
    void KeyChanged(vyn_key_combination_t combo);
    void SearchKey(vyn_key_combination_t combo);
};

class VYNHotkeyLabel;

class VYNHotkeyWidget : public QWidget
{
    Q_OBJECT

public:
    VYNHotkeyWidget(QWidget *parent, vyn_hotkey_id id, std::string name, QWidget *settings,
                    const std::vector<vyn_key_combination_t> &combos = {});

    void SetKeyCombinations(const std::vector<vyn_key_combination_t> &combos);

    bool Changed() const;
    void Apply();
    void GetCombinations(std::vector<vyn_key_combination_t> &combinations) const;
    void Save();
    void Save(std::vector<vyn_key_combination_t> &combinations);

    // The tool tip of every row's edit, also of rows added later.
    void SetRowToolTip(const QString &toolTip);
    // What a screen reader calls every row's edit (the hotkey's description),
    // also of rows added later.
    void SetRowAccessibleName(const QString &name);

    int RowCount() const { return int(rowEdits.size()); }
    VYNHotkeyEdit *RowEdit(int row) const { return rowEdits[row]; }
    QPushButton *RowRemoveButton(int row) const { return rowRemoveButtons[row]; }
    QPushButton *RowRevertButton(int row) const { return rowRevertButtons[row]; }

    vyn_hotkey_id hotkeyId;
    std::string hotkeyName;
    QPointer<VYNHotkeyLabel> ownerLabel;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void AddEdit(vyn_key_combination_t combo, int index = -1);
    void RemoveEdit(size_t index, bool markChanged = true);

    static void BindingsChanged(void *data, calldata_t *params);

    bool rowsChanged = false;
    std::vector<QPointer<VYNHotkeyEdit>> rowEdits;
    QString rowToolTip;
    QString rowAccessibleName;
    std::vector<QPointer<QPushButton>> rowRemoveButtons;
    std::vector<QPointer<QPushButton>> rowRevertButtons;
    VYNSignal bindingsSignal;
    bool selfUpdate = false;
    QWidget *settingsDialog = nullptr;

private slots:
    void HandleChangedBindings(vyn_hotkey_id id);

signals:
    void KeyChanged();
    void SearchKey(vyn_key_combination_t combo);
};

class VYNHotkeyLabel : public QLabel
{
    Q_OBJECT

public:
    using QLabel::QLabel;

    void highlightPair(bool on);
    void setToolTip(const QString &toolTip);

    QPointer<VYNHotkeyLabel> partnerLabel;
    QPointer<VYNHotkeyWidget> hotkeyWidget;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
};
