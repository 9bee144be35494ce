// "Export" and "Import": the rows of ClientDataSet1 into a client-dataset file, and such a
// file into ClientDataSet2, the rows the grid then shows and the update run writes.
#include "export_window/FileNameRules.h"
#include "export_window/FrmDataExp.h"
#include "platform/dataset/DataPacket.h"
#include "platform/dataset/Exceptions.h"
#include "platform/dataset/FileStreams.h"

namespace {

// An empty file holds no packet. Taking it as "nothing new" would bring back the rows of the
// file imported before as if this one held them, so it is refused as the engine refuses any
// bytes that hold no packet, with the engine's own words.
[[noreturn]] void RefuseEmptyFile() {
    DecodePacket(std::string_view{});
    throw EDBClient("The file holds no data packet");  // in case the engine ever took none
}

}  // namespace

void TFormQuarnwell::SpeedButton2Click(QObject*) {
    if (!SaveDialog1.Execute()) return;
    const std::string name = CdsFileName(SaveDialog1.FileName);
    // Without rows there is nothing to write; saying so keeps the operator from believing a
    // file was written.
    if (!ClientDataSet1.Active()) throw Exception("No rows to export: open a query first.");
    // The file is claimed before the packet is produced, so a name that cannot be written is
    // reported first; the old file stays until the whole packet is on disk.
    FileReplacement file(name);
    const PacketFormat form = WantsXmlPacket(name) ? PacketFormat::Xml : PacketFormat::Binary;
    file.Commit(ClientDataSet1.SaveToBytes(form));
}

void TFormQuarnwell::SpeedButton3Click(QObject*) {
    if (!OpenDialog1.Execute()) return;
    // Closing keeps the rows as the dataset's reserve packet; a grid on DataSource2 shows
    // nothing until the import succeeds.
    ClientDataSet2.Close();
    std::string bytes = ReadWholeFile(OpenDialog1.FileName);
    if (bytes.empty()) RefuseEmptyFile();
    ClientDataSet2.SetReservePacket(std::move(bytes));
    ClientDataSet2.Open();
    DBGrid1->SetDataSource(&DataSource2);
}
