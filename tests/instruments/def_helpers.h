// Writes definition texts into a fresh directory and compiles them, capturing what the compiler prints.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/errors.h"
#include "instruments/banks.h"
#include "instruments/definitions.h"

struct DefFiles {
    std::filesystem::path dir;

    // The process id keeps parallel test processes apart, and the counter keeps the directories
    // made within one process apart.
    DefFiles() {
        static int serial = 0;
        dir = std::filesystem::temp_directory_path() /
              ("kobla_defs_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
        std::filesystem::create_directories(dir);
    }
    ~DefFiles() { std::filesystem::remove_all(dir); }

    // The name may contain subdirectories, which are created first. Binary mode keeps the line
    // breaks exactly as the test wrote them.
    std::string write(const std::string& name, const std::string& text) const {
        std::filesystem::path p = dir / name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
};

struct Compiled {
    std::unique_ptr<InstrumentTables> t = std::make_unique<InstrumentTables>();
    BankSet juego;
    bool ok = false;
    std::string out;       // the compiler's console output
    std::string messages;  // what went to the error sink
    // names given to the library hook, in order, each followed by ';'
    std::string libraries;

    // Initialised here so that the destructor has a valid set to free even if nothing was
    // compiled.
    Compiled() { bank_set_init(&juego); }
    ~Compiled() {
        tables_clear(*t);
        bank_set_free(&juego);
    }

    // The console output goes through a temporary file, which has to be rewound before it is read
    // back. The texts are appended, so a second call on the same object adds to those of the
    // first.
    void compile(const std::string& path) {
        FILE* f = std::tmpfile();
        DefinitionHooks hooks;
        hooks.out = f;
        hooks.library_register = [this](const char* name) { libraries += std::string(name) + ";"; };
        error_set_sink([this](const char* text) { messages += text; });
        ok = compile_definitions(*t, &juego, path.c_str(), hooks);
        // The sink refers to this object, so it is removed before the object can go away.
        error_set_sink(nullptr);
        std::rewind(f);
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        std::fclose(f);
    }

    bool said(const std::string& text) const { return out.find(text) != std::string::npos; }
};

// Compiles one inline text written as main.dat (extra files may be written beforehand).
inline std::unique_ptr<Compiled> compile_text(const DefFiles& files, const std::string& text) {
    auto c = std::make_unique<Compiled>();
    c->compile(files.write("main.dat", text));
    return c;
}
