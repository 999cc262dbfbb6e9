// Until the database client is wired in, the module never connects: every
// read fails, so runs take the "No Data Base" path.
#include "database/data_module.h"
#include "platform/failure.h"

namespace codepregen {
namespace {

class UnconnectedDataModule final : public TDM {
 public:
  std::string DatabasePath() const override { return ""; }
  uint32_t LoadExistingCodes(int, CodeTable*, std::string*) override {
    throw DatabaseFailure("Database not connected");
  }
  void LoadNeighbourPins(std::vector<std::string>*, std::vector<std::string>*,
                         int) override {
    throw DatabaseFailure("Database not connected");
  }
};

}  // namespace

std::unique_ptr<TDM> CreateDataModule(const Platform&) {
  return std::make_unique<UnconnectedDataModule>();
}

}  // namespace codepregen
