// The program Quarnwell: the application object, the main window, the message loop.
#include "app/MainBlock.h"
#include "platform/forms/ConnectionHooks.h"
#include "platform/forms/LocaleSettings.h"
#include "platform/forms/TApplication.h"

int main(int argc, char** argv) {
    TQtApplication qt(argc, argv);
    TApplication application;
    LoadLocaleFormatSettings();
    InstallConnectionHooks();
    return RunMainBlock(application);
}
