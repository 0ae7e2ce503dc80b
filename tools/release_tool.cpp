#include "tools/release_tool.h"

#include <filesystem>

#include <CLI/CLI.hpp>

#include "common/program_signature.h"
#include "common/program_version.h"

namespace talvenor::release {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFooter = R"(
A client installs an update only when the new program file is signed with the same key as
the program that runs, so every release of talvenor-host is signed with one key:
  talvenor-release keygen --secret release.key --public release.pub
  talvenor-release sign --secret release.key build/client/app/talvenor-host
  talvenor-release verify --public release.pub build/client/app/talvenor-host
Keep release.key off the servers; lose it and the clients can no longer be updated.)";

int Verify(const fs::path& program, const std::string& public_file, std::ostream& out,
           std::ostream& err) {
  const TSignatureCheck c = CheckSignatureFile(program);
  if (c.State == TSignatureCheck::Unsigned) {
    err << "talvenor-release: " << program.string() << " is not signed\n";
    return kExitFailed;
  }
  if (c.State == TSignatureCheck::Invalid) {
    err << "talvenor-release: the signature of " << program.string()
        << " does not match its content (changed or cut after signing)\n";
    return kExitFailed;
  }
  if (!public_file.empty() && ReadPublicKeyFile(public_file) != c.PublicKey) {
    err << "talvenor-release: " << program.string() << " is signed by another key ("
        << KeyToBase64(c.PublicKey) << ")\n";
    return kExitFailed;
  }
  out << program.string() << ": signed by " << KeyToBase64(c.PublicKey);
  if (auto v = ReadProgramVersion(program)) out << ", version " << *v;
  out << '\n';
  return kExitOk;
}

}  // namespace

int RunReleaseTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CLI::App app("Release signing of Talvenor program files.", "talvenor-release");
  app.set_version_flag("--version", std::string("talvenor-release ") + ProductVersion(),
                       "Print the version and exit");
  app.require_subcommand(1);
  app.footer(kFooter);

  std::string secret, pub;
  std::vector<std::string> programs;
  auto* keygen = app.add_subcommand("keygen", "Make a new signing key pair");
  keygen->add_option("--secret", secret, "The secret key file to make (mode 0600)")
      ->type_name("FILE")
      ->required();
  keygen->add_option("--public", pub, "The public key file to make")->type_name("FILE")->required();
  auto* sign = app.add_subcommand("sign", "Sign program files in place");
  sign->add_option("--secret", secret, "The secret key file")->type_name("FILE")->required();
  sign->add_option("PROGRAM", programs, "The files to sign")->type_name("FILE")->required();
  auto* verify = app.add_subcommand("verify", "Check the signature of program files");
  verify->add_option("--public", pub, "Also require this key")->type_name("FILE");
  verify->add_option("PROGRAM", programs, "The files to check")->type_name("FILE")->required();

  try {
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e, out, err);
    return code == 0 ? kExitOk : kExitUsage;
  }

  try {
    if (keygen->parsed()) {
      const TSigningKey key = MakeSigningKey();
      WriteKeyFiles(key, secret, pub);
      out << "public key " << KeyToBase64(key.Public) << '\n';
      return kExitOk;
    }
    if (sign->parsed()) {
      const TSigningKey key = ReadSecretKeyFile(secret);
      for (const std::string& p : programs) {
        SignProgramFile(p, key);
        out << p << ": signed by " << KeyToBase64(key.Public) << '\n';
      }
      return kExitOk;
    }
    int code = kExitOk;
    for (const std::string& p : programs)
      if (Verify(p, pub, out, err) != kExitOk) code = kExitFailed;
    return code;
  } catch (const std::exception& e) {
    err << "talvenor-release: " << e.what() << '\n';
    return kExitFailed;
  }
}

}  // namespace talvenor::release
