# Run with `cmake -DSOURCE_DIR=<top> -DWORK_DIR=<scratch> -P <this file>`:
# the signing-key check takes the development key and turns away key files
# of every other kind.
include(${SOURCE_DIR}/cmake/TolvaneSigningKey.cmake)

set(failures 0)
file(MAKE_DIRECTORY ${WORK_DIR})
file(READ ${SOURCE_DIR}/keys/development/package-signing-dev.pub.pem dev_pem)
file(READ ${SOURCE_DIR}/keys/development/package-signing-dev.key.pem dev_private)

# expect_key(<name> <text> <accepted>): writes <text> to a file and checks the
# verdict; an accepted key's embedded text must be the development key's.
function(expect_key name text accepted)
  set(file ${WORK_DIR}/${name}.pem)
  file(WRITE ${file} "${text}")
  tolvane_signing_key_problem(${file} problem pem)
  if(accepted AND problem)
    message(SEND_ERROR "${name}: turned away: ${problem}")
  elseif(NOT accepted AND NOT problem)
    message(SEND_ERROR "${name}: taken as an RSA-2048 public key")
  elseif(accepted AND NOT pem STREQUAL dev_pem)
    message(SEND_ERROR "${name}: embedded text differs from the key file's")
  endif()
  if(NOT accepted)
    message(STATUS "${name}: ${problem}")
  endif()
endfunction()

string(REPLACE "\n" "\r\n" dev_crlf "${dev_pem}")
string(REPLACE "\n" "" dev_one_line_body "${dev_pem}")
string(REPLACE "-----BEGIN PUBLIC KEY-----" "-----BEGIN PUBLIC KEY-----\n"
  dev_one_line_body "${dev_one_line_body}")
string(REPLACE "-----END PUBLIC KEY-----" "\n-----END PUBLIC KEY-----\n"
  dev_one_line_body "${dev_one_line_body}")
string(REPLACE "\n-----END" "AAAA\n-----END" dev_longer "${dev_pem}")
string(REPLACE "lQIDAQAB" "lQIDAQA" dev_shorter "${dev_pem}")
string(REPLACE "MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEA"
  "MIICIjANBgkqhkiG9w0BAQEFAAOCAg8AMIICCgKCAgEA" dev_other_prefix "${dev_pem}")
string(REPLACE "5yVz" "5y#z" dev_not_base64 "${dev_pem}")
string(REPLACE "PUBLIC KEY-----" "RSA PUBLIC KEY-----" dev_rsa_label "${dev_pem}")

expect_key(development "${dev_pem}" TRUE)
expect_key(development_crlf "${dev_crlf}" TRUE)
expect_key(development_blank_lines_around "\n\n${dev_pem}\n\n" TRUE)
expect_key(private_half "${dev_private}" FALSE)
expect_key(empty "" FALSE)
expect_key(text_before_block "Public-Key: (2048 bit)\n${dev_pem}" FALSE)
expect_key(body_on_one_line "${dev_one_line_body}" FALSE)
expect_key(body_too_long "${dev_longer}" FALSE)
expect_key(body_too_short "${dev_shorter}" FALSE)
expect_key(rsa_4096_prefix "${dev_other_prefix}" FALSE)
expect_key(not_base64 "${dev_not_base64}" FALSE)
expect_key(rsa_public_key_label "${dev_rsa_label}" FALSE)
expect_key(ec_p256 "-----BEGIN PUBLIC KEY-----
MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEY3hfIyISQxVvgchduuMWmZwg948e
er86wZRgrRHfRdjTGWL3bC96Rn10LsUesJ83Bnp6jUJ8Fn/048Zs18hiVw==
-----END PUBLIC KEY-----
" FALSE)
expect_key(rsa_1024 "-----BEGIN PUBLIC KEY-----
MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQDDbKXTQxva//iNTQz756PT8tBg
gBn0AFNUu2mOQa8wRecD4ao4k2mDU+jmAuj7+VdM/D7pg/14dVgsFqpQUb482u0V
MGG5NxQL3Fd19eG+3b+Ni/tQZKv8eCFnUybGLYHpVB2Ifm+6IWGnOIcGaPEpOEak
qeGjR5y7q38BZ14vmwIDAQAB
-----END PUBLIC KEY-----
" FALSE)

tolvane_signing_key_problem(${WORK_DIR}/no-such-file.pem problem pem)
if(NOT problem)
  message(SEND_ERROR "a missing file is taken as a key")
endif()
