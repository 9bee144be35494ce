#include "export_window/FrmDataExp.h"

void TFormQuarnwell::SpeedButton1Click(QObject*) {}

void TFormQuarnwell::SpeedButton7Click(QObject*) {}
