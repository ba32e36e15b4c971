#pragma once

#include <QWidget>

#include <optional>

#include "models/state_model.h"
#include "screens/screen_support.h"

class RunningFlows;

// The Catalog tab. Placeholder until its screen is built.
class CatalogScreen : public QWidget {
    Q_OBJECT
public:
    explicit CatalogScreen(RunningFlows* flows, QWidget* parent = nullptr);
    // What the shell hands over at every rebuild.
    void setInputs(int selectedIndex, ReloadCallback reload,
                   const std::optional<AppState>& loadedState);

private:
    RunningFlows* _flows;
};
