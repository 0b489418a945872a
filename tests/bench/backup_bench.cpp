// Hand-run benchmark of the backup archive (not a test; run by scripts/bench.sh).
//
//   backup_bench backup OUTPUT            export_backup of the data folder's attachments
//                                         (HALVORY_DATA_DIR), as the backup tab runs it
//   backup_bench zip OUTPUT DIR THREADS [PRESET]
//                                         the ZIP writer alone over every file below DIR

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/backup.h"
#include "app/zip/zip_writer.h"

int main(int argc, char** argv) {
  try {
    const std::string mode = argc > 1 ? argv[1] : "";
    const auto start = std::chrono::steady_clock::now();
    if (mode == "backup" && argc == 3) {
      const auto r = app::backup::export_backup(argv[2], "bench-password", {false, true, false});
      if (!r.ok) {
        std::fprintf(stderr, "%s\n", r.error.value_or("?").c_str());
        return 1;
      }
      std::printf("files %d\n", r.file_count);
    } else if (mode == "zip" && (argc == 5 || argc == 6)) {
      app::zip::ZipWriter zf(argv[2], {.password = "bench-password",
                                       .lzma_preset = argc == 6 ? static_cast<std::uint32_t>(std::atoi(argv[5])) : 1u,
                                       .threads = static_cast<unsigned>(std::atoi(argv[4]))});
      int n = 0;
      for (const auto& e : std::filesystem::recursive_directory_iterator(argv[3])) {
        if (!e.is_regular_file()) continue;
        zf.add_file(std::filesystem::relative(e.path(), argv[3]).string(), e.path());
        ++n;
      }
      zf.close();
      std::printf("files %d\n", n);
    } else {
      std::fprintf(stderr, "usage: backup_bench backup OUTPUT | zip OUTPUT DIR THREADS [PRESET]\n");
      return 2;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("seconds %.2f\n", seconds);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
}
