/*
 * Each setter blocks signals around the change, then restores the previous blocking state instead
 * of simply unblocking.
 */
#include "shell/silent_update.hpp"

void SilentUpdateSpinBox::setValueSilently(int val)
{
    bool blocked = blockSignals(true);
    setValue(val);
    blockSignals(blocked);
}

void SilentUpdateCheckBox::setCheckedSilently(bool checked)
{
    bool blocked = blockSignals(true);
    setChecked(checked);
    blockSignals(blocked);
}
