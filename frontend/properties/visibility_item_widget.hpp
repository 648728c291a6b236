#pragma once

// One row of the filters dialog's lists: a check box for whether the filter
// is enabled and a label with its name, both following the filter's engine
// signals. The lists' delegate paints the row and gives the row widget the
// text colour of the row's state.

#include <QStyledItemDelegate>
#include <QWidget>

#include <vyn.hpp>

class QLabel;
class QListWidget;
class QListWidgetItem;
class VisibilityCheckBox;

class VisibilityItemWidget : public QWidget
{
    Q_OBJECT

public:
    explicit VisibilityItemWidget(vyn_source_t *source);
    ~VisibilityItemWidget() override;

    void SetColor(const QColor &color, bool active, bool selected);

private slots:
    void VisibilityClicked(bool visible);
    void SourceEnabled(bool enabled);
    void SourceRenamed(QString name);

private:
    static void VYNSourceEnabled(void *param, calldata_t *data);
    static void VYNSourceRenamed(void *param, calldata_t *data);

    VYNSource filter;
    QLabel *nameLabel = nullptr;
    VisibilityCheckBox *enabledBox = nullptr;
    VYNSignal filterEnabledSignal;
    VYNSignal filterRenamedSignal;
    bool shownActive = false;
    bool shownSelected = false;
};

class VisibilityItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit VisibilityItemDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    bool eventFilter(QObject *object, QEvent *event) override;
};

// Puts a new row widget for the filter on the list's item; the list owns it.
void SetupVisibilityItem(QListWidget *list, QListWidgetItem *item, vyn_source_t *filter);
