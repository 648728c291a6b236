#pragma once

// Keeps a list of objects in the order of their object names, compared the
// way the user's locale sorts text; a new object goes after equal names.

#include <QObject>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <vector>

// Returns the object's index in the list. The list is in order, so its place
// is found in a logarithmic number of comparisons.
template <typename QObjectPtr> size_t InsertQObjectByName(std::vector<QObjectPtr> &controls, QObjectPtr control)
{
    const QString name = control->objectName();
    auto it = std::upper_bound(controls.begin(), controls.end(), name, [](const QString &text, QObjectPtr other) {
        return QString::localeAwareCompare(text, other->objectName()) < 0;
    });
    const size_t index = size_t(it - controls.begin());
    controls.insert(it, control);
    return index;
}
