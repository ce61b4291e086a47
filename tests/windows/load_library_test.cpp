// The module under the Windows loader, as the host finds it: by its bare
// name beside the program, with FGInit looked up by name, and every
// operation it registers lying inside its own image. Also unloaded and
// loaded again, which a host does when a program reopens the interface.
#include <gtest/gtest.h>
#include <windows.h>

#include <iterator>
#include <memory>
#include <string>

#include "halcon_interface.h"

namespace {

constexpr wchar_t kModuleName[] = L"hAcqKyvant.dll";

using FGInitFn = Herror (*)(Hproc_handle, ClassRecord*);

// The loaded module whose image holds the address, null when none does.
HMODULE moduleHolding(const void* address) {
  HMODULE owner = nullptr;
  const DWORD flags =
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  if (!GetModuleHandleExW(flags, static_cast<LPCWSTR>(address), &owner)) return nullptr;
  return owner;
}

std::wstring folderOf(HMODULE module) {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  const std::wstring file(path, length);
  return file.substr(0, file.find_last_of(L"\\/"));
}

FGInitFn lookUpInit(HMODULE module) {
  // GetProcAddress answers with a generic function pointer type.
  return reinterpret_cast<FGInitFn>(reinterpret_cast<void*>(GetProcAddress(module, "FGInit")));
}

class ModuleUnderLoader : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only this test loads the module; a module still loaded would hide a
    // failing load.
    ASSERT_EQ(GetModuleHandleW(kModuleName), nullptr);
    module = LoadLibraryW(kModuleName);
    ASSERT_NE(module, nullptr) << "LoadLibrary failed with error " << GetLastError();
    record = std::make_unique<ClassRecord>();
  }
  void TearDown() override {
    if (module != nullptr) FreeLibrary(module);
  }

  // Every operation slot FGInit fills, with its offset for the failure text.
  void expectOperationsInside(HMODULE owner) {
    const void* const slots[] = {
        reinterpret_cast<const void*>(record->openRequest),
        reinterpret_cast<const void*>(record->open),
        reinterpret_cast<const void*>(record->close),
        reinterpret_cast<const void*>(record->grab),
        reinterpret_cast<const void*>(record->grabStartAsync),
        reinterpret_cast<const void*>(record->grabAsync),
        reinterpret_cast<const void*>(record->grabData),
        reinterpret_cast<const void*>(record->grabDataAsync),
        reinterpret_cast<const void*>(record->info),
        reinterpret_cast<const void*>(record->setParam),
        reinterpret_cast<const void*>(record->getParam),
    };
    for (size_t i = 0; i < std::size(slots); ++i) {
      SCOPED_TRACE("operation slot " + std::to_string(i));
      ASSERT_NE(slots[i], nullptr);
      EXPECT_EQ(moduleHolding(slots[i]), owner);
    }
  }

  HMODULE module = nullptr;
  std::unique_ptr<ClassRecord> record;
};

TEST_F(ModuleUnderLoader, FoundBesideTheProgramWithItsDependencies) {
  const std::wstring programFolder = folderOf(nullptr);
  EXPECT_EQ(folderOf(module), programFolder);
  // The module names the host and the device library by their own names;
  // the loader binds them to the copies next to the program.
  for (const wchar_t* dependency : {L"halcon.dll", L"Kyvant.dll"}) {
    const HMODULE loaded = GetModuleHandleW(dependency);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(folderOf(loaded), programFolder);
  }
}

TEST_F(ModuleUnderLoader, FGInitByNameFillsTheClassRecordWithItsOwnOperations) {
  const FGInitFn init = lookUpInit(module);
  ASSERT_NE(init, nullptr);
  EXPECT_EQ(moduleHolding(reinterpret_cast<const void*>(init)), module);
  ASSERT_EQ(init(nullptr, record.get()), H_MSG_OK);
  EXPECT_EQ(record->interfaceVersion, 1300);
  EXPECT_EQ(record->available, 1);
  EXPECT_EQ(record->maxInstance, FG_MAX_INST);
  expectOperationsInside(module);
}

TEST_F(ModuleUnderLoader, UnloadsAndLoadsAgain) {
  ASSERT_EQ(lookUpInit(module)(nullptr, record.get()), H_MSG_OK);
  ASSERT_TRUE(FreeLibrary(module));
  module = nullptr;
  // Nothing inside the module (a runtime, a thread, a pinned handle) keeps
  // its image mapped once the last reference is gone.
  EXPECT_EQ(GetModuleHandleW(kModuleName), nullptr);

  module = LoadLibraryW(kModuleName);
  ASSERT_NE(module, nullptr) << "second LoadLibrary failed with error " << GetLastError();
  auto fresh = std::make_unique<ClassRecord>();
  ASSERT_EQ(lookUpInit(module)(nullptr, fresh.get()), H_MSG_OK);
  EXPECT_EQ(fresh->interfaceVersion, 1300);
  record = std::move(fresh);
  expectOperationsInside(module);
}

}  // namespace
