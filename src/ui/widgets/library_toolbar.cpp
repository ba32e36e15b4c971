/*
 * Provides the search, filter and sort row of a library screen, and the message shown when nothing
 * matches. Edits in any of the three controls end in the toolbar's one changed signal, and
 * listeners then read the current values through query, filter and sort. The no-match panel reads
 * its wording from the toolbar and sends its button click back to it.
 */
#include "widgets/library_toolbar.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "theme/launcher_theme.h"

namespace {

QComboBox* choiceBox(const QString& name, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setAccessibleName(name);
    box->setToolTip(name);
    box->setMinimumHeight(32);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    box->setCursor(Qt::PointingHandCursor);
    return box;
}

}  // namespace

LibraryToolbar::LibraryToolbar(const Filters& filters, const Sorts& sorts, QWidget* parent)
    : QWidget(parent) {
    _search = new QLineEdit(this);
    _search->setObjectName(QStringLiteral("searchField"));
    _search->setPlaceholderText(tr("Search"));
    _search->setAccessibleName(tr("Search"));
    _search->setToolTip(tr("Search (Ctrl+F)"));
    _search->setClearButtonEnabled(true);
    _search->setMinimumHeight(32);
    _search->setMinimumWidth(140);
    _search->installEventFilter(this);
    connect(_search, &QLineEdit::textChanged, this, &LibraryToolbar::changed);

    _filter = choiceBox(tr("Show"), this);
    _filter->setObjectName(QStringLiteral("filterBox"));
    // Each enum value travels as the item's integer data, so filter() does not depend on the
    // caption or its position. Filling comes before the connect because the first item added moves
    // the index from -1 to 0, which would otherwise emit changed during construction.
    for (const auto& [text, filter] : filters) _filter->addItem(text, static_cast<int>(filter));
    connect(_filter, &QComboBox::currentIndexChanged, this, &LibraryToolbar::changed);

    _sort = choiceBox(tr("Sort"), this);
    _sort->setObjectName(QStringLiteral("sortBox"));
    for (const auto& [text, sort] : sorts) _sort->addItem(text, static_cast<int>(sort));
    connect(_sort, &QComboBox::currentIndexChanged, this, &LibraryToolbar::changed);

    _row = new QHBoxLayout(this);
    // In line with the cards below.
    _row->setContentsMargins(16, 0, 16, 0);
    _row->setSpacing(8);
    _row->addWidget(_search, 1);
    _row->addWidget(_filter);
    _row->addWidget(_sort);

    // Only the shown screen's toolbar answers: a hidden widget's shortcut is off.
    auto* find = new QShortcut(QKeySequence::Find, this, nullptr, nullptr, Qt::WindowShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        // Selecting the old query lets the next typed character replace it.
        _search->setFocus(Qt::ShortcutFocusReason);
        _search->selectAll();
    });
}

QString LibraryToolbar::query() const { return _search->text(); }

LibraryFilter LibraryToolbar::filter() const {
    return static_cast<LibraryFilter>(_filter->currentData().toInt());
}

LibrarySort LibraryToolbar::sort() const {
    return static_cast<LibrarySort>(_sort->currentData().toInt());
}

// Resets the search and the filter but leaves the sort order alone. Index 0 is taken as the
// unfiltered choice, so the caller's filter list has to start with it.
void LibraryToolbar::showAll() {
    {
        // One change told, not one per control.
        const QSignalBlocker quiet(this);
        _search->clear();
        _filter->setCurrentIndex(0);
    }
    emit changed();
}

bool LibraryToolbar::eventFilter(QObject* watched, QEvent* event) {
    // Escape is consumed only while there is text to clear. In an empty field it passes on, so
    // whatever else handles the key still gets it.
    if (watched == _search && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !_search->text().isEmpty()) {
        _search->clear();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The toolbar must not be null, since refresh() reads it before the constructor ends, and it must
// outlive later refresh() calls.
LibraryNoMatch::LibraryNoMatch(LibraryToolbar* toolbar, QWidget* parent)
    : QWidget(parent), _toolbar(toolbar) {
    _label = new QLabel(this);
    _label->setObjectName(QStringLiteral("noMatch"));
    // The label repeats what the user typed, so a query such as "<b>" has to appear literally.
    _label->setTextFormat(Qt::PlainText);
    _label->setAlignment(Qt::AlignCenter);
    _label->setWordWrap(true);
    _button = new QPushButton(this);
    _button->setStyleSheet(launcherRaisedStyle());
    _button->setCursor(Qt::PointingHandCursor);
    connect(_button, &QPushButton::clicked, toolbar, &LibraryToolbar::showAll);
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    layout->addWidget(_label);
    layout->addSpacing(12);
    layout->addWidget(_button, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    refresh();
}

// The wording is only as current as the last call; the constructor makes the first one.
void LibraryNoMatch::refresh() {
    // A query of blanks alone counts as no query here, so the filter wording is chosen.
    const QString query = _toolbar->query().trimmed();
    if (query.isEmpty()) {
        _label->setText(tr("No apps match this filter"));
        _button->setText(tr("Show all"));
    } else {
        _label->setText(tr("No apps match “%1”").arg(query));
        _button->setText(tr("Clear search"));
    }
}
