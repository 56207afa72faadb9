// Download throughput over loopback from a real FTP server (Debian's pyftpdlib): the FTP
// library's whole-file download beside curl fetching the same file from the same server.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/core/core_record.h"
#include "services/ftp/ftp_commands.h"
#include "services/ftp/ftp_library.h"
#include "tests/support/child_process.h"
#include "tests/test_paths.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kFileBytes = 64u << 20;

struct Server {
    Server() {
        root = fs::temp_directory_path() / ("vantor-ftp-bench-" + std::to_string(::getpid()));
        fs::create_directories(root / "home");
        std::ofstream out(root / "home" / "big.bin", std::ios::binary);
        std::string block(1 << 20, 'v');
        for (std::size_t i = 0; i < kFileBytes / block.size(); ++i) out << block;
        out.close();
        ok = process.Start("/usr/bin/python3",
                           {std::string(vantor::testing::SourceFolder()) + "/tests/services/ftp/ftp_server.py",
                            (root / "home").string(), "bench", "bench-only", "300"}) &&
             process.ReadLine(port, 10000);
    }
    ~Server() {
        process.Kill();
        fs::remove_all(root);
    }
    fs::path root;
    std::string port;
    bool ok = false;
    vantor::testing::ChildProcess process;
};

Server& TheServer() {
    static Server server;
    return server;
}

void FtpLibraryDownload(benchmark::State& state) {
    Server& server = TheServer();
    if (!server.ok) return state.SkipWithError("no FTP server");
    vantor::ftp::PassCoreData(GetCoreRecord());
    const std::string address = "127.0.0.1:" + server.port;
    const std::string local = (server.root / "copy.bin").string();
    if (!FtpConnect(address.c_str(), "bench", "bench-only")) return state.SkipWithError("no connection");
    for (auto _ : state) {
        if (!FtpDownload("big.bin", local.c_str())) state.SkipWithError("download failed");
    }
    FtpDisconnect();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

void CurlDownload(benchmark::State& state) {
    Server& server = TheServer();
    if (!server.ok) return state.SkipWithError("no FTP server");
    const std::string url = "ftp://bench:bench-only@127.0.0.1:" + server.port + "/big.bin";
    const std::string local = (server.root / "curl.bin").string();
    for (auto _ : state) {
        pid_t pid = fork();
        if (pid == 0) {
            execl("/usr/bin/curl", "curl", "-s", "--ftp-pasv", "-o", local.c_str(), url.c_str(), nullptr);
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

BENCHMARK(FtpLibraryDownload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(CurlDownload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
