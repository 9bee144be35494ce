#include "export_window/FrmDataExp.h"

#include <QStyledItemDelegate>
#include <QToolButton>

#include "platform/forms/Guard.h"
#include "platform/forms/Placement.h"

TFormQuarnwell* FormQuarnwell = nullptr;

namespace {

// List rows of a fixed height, whatever the font asks for.
class FixedRowDelegate : public QStyledItemDelegate {
  public:
    FixedRowDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), height_};
    }

  private:
    int height_;
};

}  // namespace

TFormQuarnwell::TFormQuarnwell(QWidget* parent)
    : QWidget(parent), TComponent(nullptr, "FormQuarnwell") {
    setupUi(this);
    ListBox1->setItemDelegate(new FixedRowDelegate(13, ListBox1));
    Label1->adjustSize();
    // Focus goes to the first control of the tab order when the window is first activated.
    Edit1->setFocus();

    // clang-format off
    connect(SpeedButton1, &QToolButton::clicked, this, Guard([this] { SpeedButton1Click(SpeedButton1); }));
    connect(SpeedButton2, &QToolButton::clicked, this, Guard([this] { SpeedButton2Click(SpeedButton2); }));
    connect(SpeedButton3, &QToolButton::clicked, this, Guard([this] { SpeedButton3Click(SpeedButton3); }));
    connect(SpeedButton4, &QToolButton::clicked, this, Guard([this] { SpeedButton4Click(SpeedButton4); }));
    SQLConnection1.AfterConnect = [this](TComponent* sender) { SQLConnection1AfterConnect(sender); };
    connect(SpeedButton5, &QToolButton::clicked, this, Guard([this] { SpeedButton5Click(SpeedButton5); }));
    connect(Edit1,        &TEdit::DblClick,      this, Guard([this] { Edit1DblClick(Edit1); }));
    connect(SpeedButton6, &QToolButton::clicked, this, Guard([this] { SpeedButton6Click(SpeedButton6); }));
    connect(SpeedButton7, &QToolButton::clicked, this, Guard([this] { SpeedButton7Click(SpeedButton7); }));
    // clang-format on

    SaveDialog1.Filter = "*.cds|*.cds|*.CSV|*.CSV|*.*|*.*";
    OpenDialog1.Filter = "*.cds|*.cds";
    OpenDialog2.Filter = "*.gdb|*.gdb|*.*|*.*";

    // The query chain and the grid's data sources.
    SQLDataSet1.SetSQLConnection(&SQLConnection1);
    SQLDataSet1.MaxBlobSize = -1;
    DataSetProvider1.DataSet = &SQLDataSet1;
    DataSetProvider1.Options = poAllowCommandText;
    ClientDataSet1.SetProviderName("DataSetProvider1");
    DataSource1.SetDataSet(&ClientDataSet1);
    DataSource2.SetDataSet(&ClientDataSet2);
    DBGrid1->SetDataSource(&DataSource1);
}

// The controls go first, so that no grid outlives the data it shows; the data-access members
// follow in reverse declaration order.
TFormQuarnwell::~TFormQuarnwell() {
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

// Centred on the desktop once, at the first show; afterwards the window stays where the
// operator puts it.
void TFormQuarnwell::showEvent(QShowEvent* event) {
    if (!placed_) {
        placed_ = true;
        PlaceDesktopCenter(*this);
    }
    QWidget::showEvent(event);
}
