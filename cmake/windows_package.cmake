# The Windows zip: cpack -G ZIP in the build directory gives
# zoma-update-<version>-win64.zip holding the program, a README for Windows
# users and the licence, with Windows line ends in the two texts.
set(ZOMA_WIN_TEXTS ${CMAKE_CURRENT_BINARY_DIR}/windows-texts)
file(READ ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt readme)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
file(CONFIGURE OUTPUT ${ZOMA_WIN_TEXTS}/README.txt CONTENT "${readme}" @ONLY NEWLINE_STYLE CRLF)
file(CONFIGURE OUTPUT ${ZOMA_WIN_TEXTS}/LICENSE.txt CONTENT "${licence}" @ONLY NEWLINE_STYLE CRLF)

install(TARGETS zoma-update RUNTIME DESTINATION .)
install(FILES ${ZOMA_WIN_TEXTS}/README.txt ${ZOMA_WIN_TEXTS}/LICENSE.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME zoma-update)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The ZOMA Update Tool developers")
set(CPACK_PACKAGE_FILE_NAME zoma-update-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
include(CPack)
