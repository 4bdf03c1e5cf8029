#!/usr/bin/env bash
# Makes the test world's certificates once per state folder and prints the folder that holds them.
#
#   make-certs.sh STATE_DIR
#
# STATE_DIR/current names a folder with:
#   ca.pem            the test CA that every world trusts
#   server.pem/.key   the certificate of every fake-platform host, issued by that CA
#   untrusted.pem/.key  a certificate for untrusted.kovra.example from a CA nobody trusts
#   ca-bundle.crt     the system bundle with ca.pem appended (bind-mounted inside the world)
#
# Several worlds start at once under `ctest -j`, so the work happens under an flock and the new
# set is published by renaming a symbolic link: a world sees either the old set or the new one.
# The set is made again when it is missing, expires within two days, was made by another version
# of this script, or the system bundle changed since.
set -euo pipefail

state=${1:?usage: make-certs.sh STATE_DIR}
system_bundle=/etc/ssl/certs/ca-certificates.crt
script_sum=$(cksum <"${BASH_SOURCE[0]}")
script_sum=${script_sum%% *}

# Prints nothing and fails when the set in $1 cannot be used as it is.
usable() {
  local dir=$1 stamp sum expiry now
  [[ -r $dir/stamp && -r $dir/ca-bundle.crt && -r $dir/server.pem ]] || return 1
  read -r sum expiry <"$dir/stamp" || return 1
  [[ $sum == "$script_sum" ]] || return 1
  printf -v now '%(%s)T' -1
  ((expiry - now > 2 * 86400)) || return 1
  [[ ! $system_bundle -nt $dir/ca-bundle.crt ]] || return 1
}

if [[ -d $state/current ]] && usable "$state/current"; then
  readlink -f "$state/current"
  exit 0
fi

mkdir -p "$state"
chmod 0700 "$state"
exec 9>"$state/.lock"
flock 9
if [[ -d $state/current ]] && usable "$state/current"; then
  readlink -f "$state/current"
  exit 0
fi

new=$(mktemp -d "$state/certs.XXXXXX")
cd "$new"
days=90
log=$new/openssl.log

# EC keys: quick to make, and both GnuTLS (WebKit and the sign-in client) and OpenSSL (the fake
# platform's Python) accept them.
openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -keyout ca.key -out ca.pem -days $((days + 1)) -subj "/O=Lorvane Test World/CN=Lorvane Test CA" \
  -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>>"$log"

cat >server.ext <<'EXT'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=DNS:www.kovra.example,DNS:kovra.example,DNS:play.kovra.example,DNS:a.b.kovra.example,DNS:evil.test,DNS:localhost,IP:127.0.0.1
authorityKeyIdentifier=keyid
subjectKeyIdentifier=hash
EXT
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -keyout server.key -out server.csr -subj "/O=Lorvane Test World/CN=www.kovra.example" 2>>"$log"
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days "$days" \
  -extfile server.ext -out server.pem 2>>"$log"

# A second, untrusted CA and a certificate from it: the name is right, the issuer is not.
openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -keyout untrusted-ca.key -out untrusted-ca.pem -days $((days + 1)) \
  -subj "/O=Nobody Trusts Me/CN=Untrusted Test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>>"$log"
sed 's/^subjectAltName=.*/subjectAltName=DNS:untrusted.kovra.example/' server.ext >untrusted.ext
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -keyout untrusted.key -out untrusted.csr -subj "/CN=untrusted.kovra.example" 2>>"$log"
openssl x509 -req -in untrusted.csr -CA untrusted-ca.pem -CAkey untrusted-ca.key -CAcreateserial \
  -days "$days" -extfile untrusted.ext -out untrusted.pem 2>>"$log"
# The server sends its chain so that clients see the issuer they refuse.
cat untrusted-ca.pem >>untrusted.pem

{ cat "$system_bundle"; echo; cat ca.pem; } >ca-bundle.crt
chmod 0644 ca.pem server.pem untrusted.pem ca-bundle.crt
chmod 0600 ./*.key
rm -f ./*.csr ./*.srl ca.key untrusted-ca.key
printf -v now '%(%s)T' -1
echo "$script_sum $((now + days * 86400))" >stamp
chmod 0755 "$new"

ln -sfn "$(basename "$new")" "$state/current.tmp"
mv -T "$state/current.tmp" "$state/current"
# Worlds already running keep the files they opened or bind-mounted; the next start sees the new set.
for old in "$state"/certs.*; do
  if [[ $old != "$new" ]]; then rm -rf "$old"; fi
done
echo "$new"
