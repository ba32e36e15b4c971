#pragma once

#include <QWidget>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

// How every running download shows itself, an app's install as the launcher's own update: the
// phase, a bar (determinate once the size is known), the figures (percent, bytes, speed, time
// left) and "Cancel". Narrow places shrink it: the labels wrap rather than push Cancel out.
class ProgressPanel : public QWidget {
    Q_OBJECT
public:
    ProgressPanel(const QColor& barColour, QWidget* parent = nullptr);

    QProgressBar* bar() const { return _bar; }
    QPushButton* cancelButton() const { return _cancel; }
    // "Pause" or "Resume", where the panel offers them (hidden otherwise).
    QPushButton* pauseButton() const { return _pause; }
    QLabel* phaseLabel() const { return _phase; }
    QLabel* figuresLabel() const { return _figures; }

    enum class PauseOffer { None, Pause, Resume };

signals:
    void cancelRequested();
    void pauseRequested();
    void resumeRequested();

protected:
    // Shows one report. `owner` names what is downloading to screen readers (the app).
    void showState(const QString& phase, std::optional<int> percent, const QString& figures,
                   bool cancelable, const QString& owner);
    // Shows "Pause", "Resume" or neither beside Cancel.
    void offerPause(PauseOffer offer);

private:
    QLabel* _phase;
    QProgressBar* _bar;
    QLabel* _figures;
    QPushButton* _cancel;
    QPushButton* _pause;
    PauseOffer _offer = PauseOffer::None;
};
