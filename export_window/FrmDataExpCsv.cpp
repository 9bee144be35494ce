#include "export_window/FrmDataExp.h"

void TFormQuarnwell::SpeedButton6Click(QObject*) {}
