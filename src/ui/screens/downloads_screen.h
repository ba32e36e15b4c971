#pragma once

#include <QWidget>

class RunningFlows;

// The Downloads tab. Placeholder until its screen is built.
class DownloadsScreen : public QWidget {
    Q_OBJECT
public:
    explicit DownloadsScreen(RunningFlows* flows, QWidget* parent = nullptr);
    // What the shell hands over at every rebuild.
    void setInputs(int selectedIndex);

private:
    RunningFlows* _flows;
    int _selectedIndex = 0;
};
