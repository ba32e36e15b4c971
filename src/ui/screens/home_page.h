#pragma once

#include <QWidget>

#include "screens/screen_support.h"

class RunningFlows;

// The Home tab. Placeholder until its screen is built.
class HomePage : public QWidget {
    Q_OBJECT
public:
    explicit HomePage(RunningFlows* flows, QWidget* parent = nullptr);
    // What the shell hands over at every rebuild.
    void setInputs(int selectedIndex, ReloadCallback reload);

private:
    RunningFlows* _flows;
    int _selectedIndex = 0;
    ReloadCallback _reload;
};
