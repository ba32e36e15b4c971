#pragma once

#include <QFrame>
#include <QList>

// The frame of one application's card: a group named after the app to a screen reader. When
// the card's focused control goes away (hidden or disabled, as Install gives way to progress
// and Cancel to "Installed") the focus stays on this card, on its first control that can take
// it or on the card itself, rather than moving on to the next app's button.
class AppCardFrame : public QFrame {
    Q_OBJECT
public:
    explicit AppCardFrame(QWidget* parent = nullptr);

    // The controls that take the focus, in order of preference, when the focused one goes.
    void setFocusCandidates(QList<QWidget*> candidates) { _candidates = std::move(candidates); }
    // Gives the focus to the first visible, enabled candidate, else to the card itself.
    void keepFocusOnCard();
    // True when the window's focus is on the card or one of its controls.
    bool holdsFocus() const;

protected:
    bool focusNextPrevChild(bool next) override;

private:
    QList<QWidget*> _candidates;
};
