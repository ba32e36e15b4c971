#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <utility>

#include "models/library_view.h"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;

// The search field, the filter and the sort order above a list of apps. Ctrl+F focuses the
// search while the list's screen shows; Escape in the field clears it.
class LibraryToolbar : public QWidget {
    Q_OBJECT
public:
    using Filters = QList<std::pair<QString, LibraryFilter>>;
    using Sorts = QList<std::pair<QString, LibrarySort>>;

    LibraryToolbar(const Filters& filters, const Sorts& sorts, QWidget* parent = nullptr);

    QString query() const;
    LibraryFilter filter() const;
    LibrarySort sort() const;
    // Back to every app: no search text, the first filter. The order stays.
    void showAll();
    // Where a screen puts its own buttons, after the sort.
    QHBoxLayout* row() const { return _row; }

    QLineEdit* searchField() const { return _search; }
    QComboBox* filterBox() const { return _filter; }
    QComboBox* sortBox() const { return _sort; }

signals:
    // The search text, the filter or the order changed.
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* _search;
    QComboBox* _filter;
    QComboBox* _sort;
    QHBoxLayout* _row;
};

// What an app list shows when its search or filter hides every app: "No apps match “xyz”"
// and a button that shows all again.
class LibraryNoMatch : public QWidget {
    Q_OBJECT
public:
    explicit LibraryNoMatch(LibraryToolbar* toolbar, QWidget* parent = nullptr);
    // Takes the toolbar's search text.
    void refresh();

    QLabel* label() const { return _label; }
    QPushButton* showAllButton() const { return _button; }

private:
    LibraryToolbar* _toolbar;
    QLabel* _label;
    QPushButton* _button;
};
