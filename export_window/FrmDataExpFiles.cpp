#include "export_window/FrmDataExp.h"

void TFormQuarnwell::SpeedButton2Click(QObject*) {}

void TFormQuarnwell::SpeedButton3Click(QObject*) {}
