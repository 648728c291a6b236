#pragma once

// Return in a dialog confirms or closes it: it runs the dialog's OK or Close
// button and never one that resets, clears or removes (Restore Defaults,
// Reset, Clear, Remove). Such a button answers a click or the space bar only,
// and a dialog opens with the focus on its content or on the button that
// confirms, never on one of those.

class QDialog;
class QPushButton;
class QWidget;

// The button never runs on Return: it is not the dialog's default button and
// does not become it while it has the focus.
void KeepReturnOff(QPushButton *button);

// Makes `confirm` the dialog's default button, keeps Return off every button
// of the dialog's button boxes that resets or destroys (reset and destructive
// roles), and gives the focus to `content` when the dialog opens, or to
// `confirm` without content or when the content cannot take it. Called once
// the dialog's form is built.
void SetReturnButton(QDialog *dialog, QPushButton *confirm, QWidget *content);
