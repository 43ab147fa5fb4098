#include "program.h"

#include <memory>
#include <ostream>

#include "ardo/data_network.h"
#include "ardo/exception.h"
#include "cormel.h"
#include "cormel2talvex.h"
#include "platform/atomic_file.h"
#include "talvex.h"

namespace Cormel2Talvex {

std::optional<std::string> derivedOutputName(const std::string& inputName) {
    std::string::size_type at = inputName.find(".qarn");
    if (at == std::string::npos) at = inputName.find(".QARN");
    if (at == std::string::npos) return std::nullopt;
    std::string name = inputName;
    name.replace(at, 5, "_Talvex.xml");
    return name;
}

std::string explicitOutputName(const std::string& argument) {
    return argument.find(".xml") == std::string::npos ? argument + ".xml" : argument;
}

namespace {

const char* const banner = "cormel2talvex v1.2.2\n";
const char* const notice = "Translates Cormel component models into Talvex analysis documents.\n";
const char* const usage = "Usage: Cormel2Talvex <Cormel model File Name> [<Talvex File Name>] \n";

// The output network writes the document under a private name in the
// output's own folder (the temporary name of an atomic file, which keeps the
// output's last extension, so the same storage backend serves it); the file
// moves over the output name only when the whole run succeeded, so a failed
// run leaves no new file and never touches a file of that name that existed
// before.
class OutputFile {
public:
    explicit OutputFile(std::string target) : target_(std::move(target)), writeName_(target_) {}

    const std::string& writeName() const { return writeName_; }

    void reserve() {
        file_ = std::make_unique<platform::AtomicFile>(target_);
        writeName_ = file_->temporaryName();
    }
    void commit() {
        file_->commit();
        file_.reset();
    }
    void discard() noexcept { file_.reset(); }

    // Messages name the output file, never the private one.
    std::string explain(std::string message) const {
        if (writeName_ == target_) return message;
        for (std::string::size_type at = message.find(writeName_); at != std::string::npos;
             at = message.find(writeName_, at + target_.size()))
            message.replace(at, writeName_.size(), target_);
        return message;
    }

private:
    std::string target_;
    std::string writeName_;
    std::unique_ptr<platform::AtomicFile> file_;
};

}  // namespace

int runProgram(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    out << banner << notice;
    if (argc < 2) {
        err << usage;
        return 1;
    }
    const std::string inputName = argv[1];
    const std::optional<std::string> derived = derivedOutputName(inputName);
    if (!derived) {
        out << "Input file must have an extension of .qarn. Aborting.\n";
        return 1;
    }
    // Arguments after the second are ignored.
    const std::string outputName = argc >= 3 ? explicitOutputName(argv[2]) : *derived;
    // The output replaces its file at the end of the run: it must not be the
    // model. Each name is taken as its backend takes it, so that a prefix
    // such as "DOM:" hides neither file.
    const std::string outputFile = Ardo::backendFileName(outputName);
    if (platform::sameFile(Ardo::backendFileName(inputName), outputFile)) {
        out << "Output file " << outputName << " is the input file " << inputName << ". Aborting.\n";
        return 1;
    }

    Translator translator(err, inputName);
    // The document goes where its backend would write it, not to a file
    // named with the prefix.
    OutputFile file(outputFile);
    Ardo::DiscardingNetworkPtr<Ardo::DispatchingDataNetwork> input;
    Ardo::DiscardingNetworkPtr<Ardo::DispatchingDataNetwork> output;
    // The translator's handles point into both networks: it lets go of them
    // first, then the networks are discarded without writing.
    auto fail = [&]() noexcept {
        try {
            translator.resetTranslator();
        } catch (...) {
        }
        output.reset();
        input.reset();
        file.discard();
    };
    try {
        input.reset(new Ardo::DispatchingDataNetwork(Cormel::diagram));
        input->OpenExisting(inputName, "", Ardo::CHANGES_LOST_DEFAULT);
        file.reserve();
        output.reset(new Ardo::DispatchingDataNetwork(Talvex::diagram));
        output->CreateNew(file.writeName(), "Talvex.xsd", Talvex::RootFolder::metaClass, Ardo::CHANGES_PERSIST_ALWAYS);
        translator.translateModel(*input, *output);
        translator.resetTranslator();
        input->CloseNoUpdate();
        output->CloseWithUpdate();
        // Closed: a destructor that still objects is a failure of the run.
        delete output.release();
        delete input.release();
        file.commit();
    } catch (const publisher_error& e) {
        fail();
        err << "Error: " << e.what() << "\n";
        return -1;
    } catch (const Ardo::ardo_exception& e) {
        fail();
        out << "\nException: " << file.explain(e.what()) << "\n";
        return -1;
    } catch (const platform::FileWriteError& e) {
        fail();
        out << "\nException: " << e.what() << "\n";
        return -1;
    } catch (...) {
        fail();
        err << "Caught unknown exception\n";
        return -1;
    }
    out << outputName << "\n";
    out << "Done.\n\n";
    return 0;
}

}  // namespace Cormel2Talvex
