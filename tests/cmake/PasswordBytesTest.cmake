# Run by ctest as `cmake -DSOURCE_DIR=... -DWORK_DIR=... -P PasswordBytesTest.cmake`: every character that a
# password may hold must reach the generated header as its own UTF-8 bytes.
list(APPEND CMAKE_MODULE_PATH "${SOURCE_DIR}/cmake")
include(PasswordBytes)

function(expect_bytes value expected_bytes expected_length)
  larkspur_password_bytes("${value}" bytes length)
  if(NOT bytes STREQUAL expected_bytes OR NOT length EQUAL expected_length)
    message(FATAL_ERROR "byte ${length} [${bytes}] instead of ${expected_length} [${expected_bytes}]")
  endif()
endfunction()

expect_bytes([==[a;b]==] "0x61, 0x3b, 0x62, " 3)
expect_bytes([==[;;]==] "0x3b, 0x3b, " 2)
expect_bytes([==[\n\\]==] "0x5c, 0x6e, 0x5c, 0x5c, " 4)
expect_bytes([==["q"]==] "0x22, 0x71, 0x22, " 3)
expect_bytes([==[${x}$ENV{HOME}@y@]==] "0x24, 0x7b, 0x78, 0x7d, 0x24, 0x45, 0x4e, 0x56, 0x7b, 0x48, 0x4f, 0x4d, 0x45, 0x7d, 0x40, 0x79, 0x40, " 17)
expect_bytes([==[|[]#]==] "0x7c, 0x5b, 0x5d, 0x23, " 4)
expect_bytes([==[Ω]==] "0xce, 0xa9, " 2)
expect_bytes("" "" 0)

# The whole way into the header, with both passwords as a build would pass them.
set(ManifestPassword [==[9)$t|qM;p!}6_#p~%o0p5@JP,f*mvNPhg-h-nC(BBq!Omri@P0]==])
larkspur_password_bytes("${ManifestPassword}" MANIFEST_PASSWORD_BYTES MANIFEST_PASSWORD_LENGTH)
larkspur_password_bytes([==[\"Ω;]==] CATALOG_PASSWORD_BYTES CATALOG_PASSWORD_LENGTH)
configure_file("${SOURCE_DIR}/common/BuildPasswords.h.in" "${WORK_DIR}/BuildPasswords.h" @ONLY)
file(READ "${WORK_DIR}/BuildPasswords.h" header)
foreach(expected
    "std::array<std::uint8_t, 50> ManifestBytes{0x39, 0x29, 0x24, 0x74, 0x7c, 0x71, 0x4d, 0x3b, "
    "std::array<std::uint8_t, 5> CatalogBytes{0x5c, 0x22, 0xce, 0xa9, 0x3b, }")
  string(FIND "${header}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "generated header lacks: ${expected}")
  endif()
endforeach()
