// The main window: the database path and "Connect" on top, the table list, ">>" and the query
// text, the button row, the grid, and the progress bar at the bottom. The controls come from
// FrmDataExp.ui; the window owns every data-access component of the program, and the
// update-set dialog reaches them through the global FormQuarnwell.
//
// The handlers live in one file per task: FrmDataExpConnect.cpp, FrmDataExpQuery.cpp,
// FrmDataExpFiles.cpp, FrmDataExpCsv.cpp and FrmDataExpUpdate.cpp. The event wiring is the
// table of connect calls in FrmDataExp.cpp.
#pragma once

#include <QWidget>

#include "platform/dataset/TComponent.h"
#include "platform/dataset/TClientDataSet.h"
#include "platform/dbx/TDataSetProvider.h"
#include "platform/dbx/TSQLConnection.h"
#include "platform/dbx/TSQLDataSet.h"
#include "platform/forms/TDataSource.h"
#include "platform/forms/TFileDialog.h"
#include "ui_FrmDataExp.h"

class TFormQuarnwell : public QWidget, public TComponent, public Ui_TFormQuarnwell {
    Q_OBJECT
  public:
    explicit TFormQuarnwell(QWidget* parent = nullptr);
    ~TFormQuarnwell() override;

    // Non-visual components, in declaration order; the controls are the Ui_TFormQuarnwell
    // members. The data-access components are also TComponents of the window, so that a
    // client dataset finds its provider by name.
    TSQLConnection SQLConnection1{this, "SQLConnection1"};
    TSQLDataSet SQLDataSet1{this, "SQLDataSet1"};
    TDataSetProvider DataSetProvider1{this, "DataSetProvider1"};
    TClientDataSet ClientDataSet1{this, "ClientDataSet1"};
    TDataSource DataSource1{this, "DataSource1"};
    TSaveDialog SaveDialog1{this};
    TOpenDialog OpenDialog1{this};
    TClientDataSet ClientDataSet2{this, "ClientDataSet2"};
    TDataSource DataSource2{this, "DataSource2"};
    TOpenDialog OpenDialog2{this};

    // Event handlers, each taking the component that raised the event.
    void SpeedButton1Click(QObject* Sender);
    void SpeedButton2Click(QObject* Sender);
    void SpeedButton3Click(QObject* Sender);
    void SpeedButton4Click(QObject* Sender);
    void SQLConnection1AfterConnect(TComponent* Sender);
    void SpeedButton5Click(QObject* Sender);
    void Edit1DblClick(QObject* Sender);
    void SpeedButton6Click(QObject* Sender);
    void SpeedButton7Click(QObject* Sender);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    bool placed_ = false;
};

// The one main window, set by the main block when it creates it.
extern TFormQuarnwell* FormQuarnwell;
