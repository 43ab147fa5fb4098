#include "program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <vector>

#include "ardo/data_network.h"
#include "ardo/exception.h"
#include "cormel.h"
#include "cormel2talvex.h"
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

// The output document is written under a private name in the output's own
// folder and renamed over the output name only when the whole run succeeded,
// so a failed run leaves no new file and never touches a file of that name
// that existed before. The private name keeps the output's last extension,
// which chooses the storage backend.
class OutputFile {
public:
    explicit OutputFile(std::string target) : target_(std::move(target)), writeName_(target_) {}
    ~OutputFile() { discard(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& writeName() const { return writeName_; }

    // Creates the private file. A name whose last path part has no extension
    // is passed on as it is: no backend serves it, so nothing gets written.
    void reserve() {
        const std::string::size_type dot = target_.rfind('.');
        const std::string::size_type slash = target_.rfind('/');
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return;
        std::vector<char> name(target_.begin(), target_.begin() + static_cast<std::ptrdiff_t>(dot));
        const std::string marker = ".tmp-XXXXXX";
        name.insert(name.end(), marker.begin(), marker.end());
        name.insert(name.end(), target_.begin() + static_cast<std::ptrdiff_t>(dot), target_.end());
        name.push_back('\0');
        const int fd = mkstemps(name.data(), static_cast<int>(target_.size() - dot));
        if (fd < 0) throw Ardo::ardo_exception("Cannot create output file " + target_ + ": " + std::strerror(errno));
        // mkstemps makes the file private. The document replaces an existing
        // output with that file's mode, and otherwise gets the usual mode.
        struct stat existing;
        mode_t mode;
        if (stat(target_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
            mode = existing.st_mode & 07777;
        } else {
            const mode_t mask = umask(0);
            umask(mask);
            mode = 0666 & ~mask;
        }
        const bool modeSet = fchmod(fd, mode) == 0;
        const int error = errno;
        close(fd);
        if (!modeSet) {
            std::remove(name.data());
            throw Ardo::ardo_exception("Cannot create output file " + target_ + ": " + std::strerror(error));
        }
        writeName_ = name.data();
        reserved_ = true;
    }

    void commit() {
        if (!reserved_) return;
        if (std::rename(writeName_.c_str(), target_.c_str()) != 0)
            throw Ardo::ardo_exception("Cannot write output file " + target_ + ": " + std::strerror(errno));
        reserved_ = false;
    }

    void discard() noexcept {
        if (reserved_) std::remove(writeName_.c_str());
        reserved_ = false;
    }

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
    bool reserved_ = false;
};

// Deletes a network; the destructor may throw when the network is still open.
void destroy(Ardo::DispatchingDataNetwork*& network) {
    Ardo::DispatchingDataNetwork* doomed = network;
    network = nullptr;
    delete doomed;
}

// After a failure: closes a network without writing anything and deletes it.
void abandon(Ardo::DispatchingDataNetwork*& network) noexcept {
    if (!network) return;
    try {
        network->CloseNoUpdate();
    } catch (...) {
        // Not open (or not closable): deleting it is all that is left.
    }
    try {
        destroy(network);
    } catch (...) {
    }
}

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

    Translator translator(err);
    OutputFile file(outputName);
    Ardo::DispatchingDataNetwork* input = nullptr;
    Ardo::DispatchingDataNetwork* output = nullptr;
    // The translator's handles point into both networks: it lets go of them
    // first, then the networks close without writing.
    auto fail = [&]() noexcept {
        try {
            translator.resetTranslator();
        } catch (...) {
        }
        abandon(output);
        abandon(input);
        file.discard();
    };
    try {
        input = new Ardo::DispatchingDataNetwork(Cormel::diagram);
        input->OpenExisting(inputName, "", Ardo::CHANGES_LOST_DEFAULT);
        file.reserve();
        output = new Ardo::DispatchingDataNetwork(Talvex::diagram);
        output->CreateNew(file.writeName(), "Talvex.xsd", Talvex::RootFolder::metaClass, Ardo::CHANGES_PERSIST_ALWAYS);
        translator.translateModel(*input, *output);
        translator.resetTranslator();
        input->CloseNoUpdate();
        output->CloseWithUpdate();
        destroy(output);
        destroy(input);
        file.commit();
    } catch (const publisher_error& e) {
        fail();
        err << "Error: " << e.what() << "\n";
        return -1;
    } catch (const Ardo::ardo_exception& e) {
        fail();
        out << "\nException: " << file.explain(e.what()) << "\n";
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
