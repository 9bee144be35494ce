#include "export_window/FrmDataExp.h"

void TFormQuarnwell::SpeedButton5Click(QObject*) {}

void TFormQuarnwell::SQLConnection1AfterConnect(TComponent*) {}

void TFormQuarnwell::Edit1DblClick(QObject*) {}
