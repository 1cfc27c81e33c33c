# The WiX source of the Windows installer, with this version filled in.
# CPack cannot drive wixl (msitools), so scripts/windows.sh (step msi) builds
# dist/RadiometerDataClient-VERSION-win64.msi from it.
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/radiometer-data-client.wxs.in
               ${PROJECT_BINARY_DIR}/packaging/radiometer-data-client.wxs @ONLY)
