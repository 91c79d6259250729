/*
 * Builds the frame shared by the option dialogs (a list over a grid in a vertical splitter, and OK
 * and 关闭 at the bottom) and keeps its size, grid height and list column widths in the settings
 * file. The constructor builds the widgets and gives the placeholder grid its design height.
 * Initialize fixes the settings section, runs the descendant's FormCreate and then LoadLayout.
 * done() calls Finalize, which saves the layout once and then runs FormDestroy. The grid height is
 * read and set only through the splitter's sizes, via GridHeight and SetGridHeight.
 */
#include "BaseDialogFrm.h"

#include <algorithm>

#include "core/Settings.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <typeinfo>

namespace {

// Process-wide override shared by every dialog; SettingsPath falls back to SettingsFilePath()
// while it is empty.
QString GSettingsPath;

// Lower bounds for the restored dialog size; LoadLayout also uses them as the upper bounds on
// small screens, which keeps std::clamp's low bound from exceeding its high bound.
constexpr int KMinFormWidth = 400;
constexpr int KMinFormHeight = 300;
constexpr int KMinGridHeight = 80;
constexpr int KMinColumnWidth = 20;
constexpr int KDesignGridHeight = 200;

// Column widths live in their own section; for example "XlsSearchForm" gives
// "XlsSearchForm.lstBookColumns".
QString ColumnsSection(const QString &ASection) { return ASection + QStringLiteral(".lstBookColumns"); }

// Lays out AWidget and its children at their current sizes now. A hidden widget defers its resize
// events until it is shown, so its layouts would otherwise still hold the sizes of construction.
void LayOutNow(QWidget *AWidget) {
  if (QLayout *layout = AWidget->layout()) {
    layout->invalidate();
    layout->activate();
  }
  // Child windows are skipped because they lay themselves out separately from this dialog.
  for (QObject *child : AWidget->children()) {
    auto *widget = qobject_cast<QWidget *>(child);
    if (widget && !widget->isWindow())
      LayOutNow(widget);
  }
}

} // namespace

TBaseDialogForm::TBaseDialogForm(QWidget *AParent) : QDialog(AParent) {
  setObjectName(QStringLiteral("BaseDialogForm"));
  resize(800, 560);

  auto *mainLayout = new QVBoxLayout(this);
  mainLayout->setContentsMargins(0, 0, 0, 0);
  mainLayout->setSpacing(0);

  dxpnlTop = new QWidget(this);
  dxpnlTop->setObjectName(QStringLiteral("dxpnlTop"));
  auto *topLayout = new QVBoxLayout(dxpnlTop);
  topLayout->setContentsMargins(0, 0, 0, 0);

  cxspltrBottom = new QSplitter(Qt::Vertical, dxpnlTop);
  cxspltrBottom->setObjectName(QStringLiteral("cxspltrBottom"));
  cxspltrBottom->setHandleWidth(6);
  cxspltrBottom->setChildrenCollapsible(false);
  topLayout->addWidget(cxspltrBottom);

  lstBook = new QTreeWidget(cxspltrBottom);
  lstBook->setObjectName(QStringLiteral("lstBook"));
  // No columns until the descendant sets header labels; LoadLayout and SaveLayout skip the column
  // widths while the count is zero.
  lstBook->setColumnCount(0);
  lstBook->setRootIsDecorated(false);
  lstBook->setItemsExpandable(false);
  lstBook->setUniformRowHeights(true);
  lstBook->setAllColumnsShowFocus(true);
  lstBook->setSelectionBehavior(QAbstractItemView::SelectRows);
  lstBook->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Column widths stay as stored; FitLastColumn widens the last column explicitly instead.
  lstBook->header()->setStretchLastSection(false);
  lstBook->header()->setMinimumSectionSize(KMinColumnWidth);
  // The stored grid height may take four fifths of the dialog, leaving the list only a sliver;
  // the list's own size hint must not veto that.
  lstBook->setMinimumHeight(1);
  cxspltrBottom->addWidget(lstBook);

  cxvrtclgrdBook = new QWidget(cxspltrBottom);
  cxvrtclgrdBook->setObjectName(QStringLiteral("cxvrtclgrdBook"));
  cxvrtclgrdBook->setMinimumHeight(1);
  cxspltrBottom->addWidget(cxvrtclgrdBook);
  cxspltrBottom->setStretchFactor(0, 1); // growing the dialog grows the list, not the grid
  cxspltrBottom->setStretchFactor(1, 0);
  mainLayout->addWidget(dxpnlTop, 1);

  dxpnlBottom = new QWidget(this);
  dxpnlBottom->setObjectName(QStringLiteral("dxpnlBottom"));
  dxpnlBottom->setFixedHeight(41);
  auto *bottomLayout = new QHBoxLayout(dxpnlBottom);
  bottomLayout->setContentsMargins(8, 5, 8, 6);
  bottomLayout->addStretch(1);
  btnOK = new QPushButton(QStringLiteral("确定"), dxpnlBottom);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setFixedSize(80, 30);
  // With autoDefault off, neither button becomes the dialog's default, so Enter pressed in the
  // list or grid does not click it.
  btnOK->setAutoDefault(false);
  btnCancel = new QPushButton(QStringLiteral("关闭"), dxpnlBottom);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setFixedSize(80, 30);
  btnCancel->setAutoDefault(false);
  dxpnlBtn = new QWidget(dxpnlBottom);
  dxpnlBtn->setObjectName(QStringLiteral("dxpnlBtn"));
  dxpnlBtn->setFixedWidth(228);
  dxpnlBtn->setLayout(new QHBoxLayout);
  dxpnlBtn->layout()->setContentsMargins(0, 0, 0, 0);
  // The buttons sit at the right inside dxpnlBtn, which a descendant may extend.
  static_cast<QHBoxLayout *>(dxpnlBtn->layout())->addStretch(1);
  dxpnlBtn->layout()->addWidget(btnOK);
  dxpnlBtn->layout()->addWidget(btnCancel);
  bottomLayout->addWidget(dxpnlBtn, 0, Qt::AlignTop | Qt::AlignRight);
  mainLayout->addWidget(dxpnlBottom);

  // reject ends in done(), so closing this way also runs Finalize.
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // The dialog is still hidden here, so SetGridHeight lays it out with LayOutNow before sharing
  // out the splitter.
  SetGridHeight(KDesignGridHeight);
}

TBaseDialogForm::~TBaseDialogForm() {
  // The descendant is gone here, so only the layout can still be saved (under the section fixed
  // while it was alive).
  if (FInitialized && !FFinalized) {
    FFinalized = true;
    SaveLayout();
  }
}

QString TBaseDialogForm::GetIniSectionName() const {
  const QString name = QString::fromLatin1(metaObject()->className());
  // metaObject() reports the most-derived class declaring Q_OBJECT; a name without a leading "T"
  // is used whole.
  return name.startsWith(QLatin1Char('T')) ? name.mid(1) : name;
}

void TBaseDialogForm::SetSettingsPath(const QString &APath) { GSettingsPath = APath; }

QString TBaseDialogForm::SettingsPath() {
  return GSettingsPath.isEmpty() ? SettingsFilePath() : GSettingsPath;
}

// accept and reject both finish here, so Finalize runs before the dialog hides. FFinalized is
// never reset, so a dialog shown again saves nothing on its second close.
void TBaseDialogForm::done(int AResult) {
  Finalize();
  QDialog::done(AResult);
}

void TBaseDialogForm::SetOptionGrid(QWidget *AGrid) {
  // The current grid height is carried over to the new grid. The design height is used only when a
  // previous call removed the grid.
  const int height = cxvrtclgrdBook ? GridHeight() : KDesignGridHeight;
  // Deleting the old widget also takes it out of the splitter before the new one is inserted.
  delete cxvrtclgrdBook;
  cxvrtclgrdBook = AGrid;
  if (!AGrid)
    return;
  // Index 1 puts the grid below the list.
  cxspltrBottom->insertWidget(1, AGrid);
  cxspltrBottom->setStretchFactor(1, 0);
  SetGridHeight(height);
}

void TBaseDialogForm::Initialize() {
  Q_ASSERT(!FInitialized);
  // Without Q_OBJECT a descendant reports our class name and would share our settings section.
  Q_ASSERT_X(typeid(*this) == typeid(TBaseDialogForm) || metaObject() != &TBaseDialogForm::staticMetaObject,
             "TBaseDialogForm::Initialize", "descendant lacks Q_OBJECT");
  FInitialized = true;
  // Fixed while the descendant's override is callable; the base destructor reuses it after the
  // descendant is gone.
  FIniSection = GetIniSectionName();
  // The options are loaded before the geometry, as the header's life cycle requires.
  FormCreate();
  LoadLayout();
}

void TBaseDialogForm::Finalize() {
  if (!FInitialized || FFinalized)
    return;
  FFinalized = true;
  SaveLayout();
  FormDestroy();
}

int TBaseDialogForm::GridHeight() const {
  if (!cxvrtclgrdBook)
    return 0;
  const QList<int> sizes = cxspltrBottom->sizes();
  const int index = cxspltrBottom->indexOf(cxvrtclgrdBook);
  // Falls back to the widget's own height when the splitter does not list it.
  return index >= 0 && index < sizes.size() ? sizes[index] : cxvrtclgrdBook->height();
}

void TBaseDialogForm::SetGridHeight(int AHeight) {
  if (!cxvrtclgrdBook)
    return;
  // Lay the dialog out at its current size first: the splitter shares out what it has, so it must
  // know its own height before it can give the grid an exact one.
  if (isVisible())
    layout()->activate();
  else
    LayOutNow(this);
  // For example, a splitter 400 px high with a 6 px handle and AHeight 200 gives the list 194 and
  // the grid 200; an AHeight above the total leaves the list 0.
  const int total = cxspltrBottom->height() - cxspltrBottom->handleWidth();
  cxspltrBottom->setSizes({std::max(0, total - AHeight), AHeight});
}

void TBaseDialogForm::LoadLayout() {
  const TIniFile ini(SettingsPath());
  const QString section = FIniSection;

  const QSize screenSize = screen()->size(); // the screen the dialog will open on
  // For example, a 1920x1080 screen allows at most 1728x972: a stored width of 2500 becomes 1728,
  // and a stored 100 becomes 400.
  const int maxWidth = std::max(KMinFormWidth, screenSize.width() * 9 / 10);
  const int maxHeight = std::max(KMinFormHeight, screenSize.height() * 9 / 10);
  const int width = std::clamp(ini.ReadInteger(section, QStringLiteral("FormWidth"), this->width()),
                               KMinFormWidth, maxWidth);
  const int height = std::clamp(ini.ReadInteger(section, QStringLiteral("FormHeight"), this->height()),
                                KMinFormHeight, maxHeight);
  resize(width, height);

  if (cxvrtclgrdBook) {
    // A missing key keeps the current height; any stored value is raised to at least 80.
    const int grid = std::max(KMinGridHeight, ini.ReadInteger(section, QStringLiteral("GridHeight"), GridHeight()));
    // The grid may take at most four fifths of the dialog; for example, at a height of 560 a
    // stored 600 becomes 448.
    const int bound = std::max(KMinGridHeight, this->height() * 4 / 5);
    SetGridHeight(std::min(grid, bound));
  }

  const int columns = lstBook->columnCount();
  if (columns > 0) {
    const QString colSection = ColumnsSection(section);
    // Reads the smaller of the stored and current column counts, so a stored count from a wider
    // layout never reads past the real columns. Columns beyond a smaller stored count keep their
    // current widths.
    const int count = std::min(columns, ini.ReadInteger(colSection, QStringLiteral("ColumnCount"), columns));
    for (int i = 0; i < count; ++i) {
      const int w = ini.ReadInteger(colSection, QStringLiteral("Col") + QString::number(i), lstBook->columnWidth(i));
      // A stored width below 20, such as 0, is raised to 20 so the column stays grabbable.
      lstBook->setColumnWidth(i, std::max(KMinColumnWidth, w));
    }
  }
}

void TBaseDialogForm::SaveLayout() {
  TIniFile ini(SettingsPath());
  const QString section = FIniSection;
  ini.WriteInteger(section, QStringLiteral("FormWidth"), width());
  ini.WriteInteger(section, QStringLiteral("FormHeight"), height());
  if (cxvrtclgrdBook)
    ini.WriteInteger(section, QStringLiteral("GridHeight"), GridHeight());
  const int columns = lstBook->columnCount();
  if (columns > 0) {
    const QString colSection = ColumnsSection(section);
    // The count is stored so that LoadLayout can limit how many widths it reads.
    ini.WriteInteger(colSection, QStringLiteral("ColumnCount"), columns);
    for (int i = 0; i < columns; ++i)
      ini.WriteInteger(colSection, QStringLiteral("Col") + QString::number(i), lstBook->columnWidth(i));
  }
}

void TBaseDialogForm::FitLastColumn() {
  const int last = lstBook->columnCount() - 1;
  if (last < 0)
    return;
  int others = 0;
  for (int c = 0; c < last; ++c)
    others += lstBook->isColumnHidden(c) ? 0 : lstBook->columnWidth(c);
  // Can be negative when the other columns overflow the viewport; the max below then ignores it.
  const int free = lstBook->viewport()->width() - others;
  const int before = lstBook->columnWidth(last);
  lstBook->resizeColumnToContents(last);
  // The column never shrinks. For example, with a viewport of 600, other columns of 450 (free
  // 150), a previous width of 100 and text needing 220, it becomes 220.
  lstBook->setColumnWidth(last, std::max({before, lstBook->columnWidth(last), free}));
}
