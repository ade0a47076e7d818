# Run with `cmake -DSOURCE_DIR=<top> -P <this file>`: the configure-time
# check of a private key file must stop with its message.
include(${SOURCE_DIR}/cmake/TolvaneSigningKey.cmake)
tolvane_check_signing_key(
  ${SOURCE_DIR}/keys/development/package-signing-dev.key.pem pem)
message(STATUS "not reached")
