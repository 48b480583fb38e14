#!/usr/bin/env python3
"""Seals site_list.json into site_list.bin as the site-list file does, with fixed salt and nonce,
through independent implementations (the Argon2 reference library, Python's cryptography):
a change of our layout or of its parameters then fails the golden-file test."""
import ctypes
import pathlib

from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305

here = pathlib.Path(__file__).parent
passphrase = b"correct horse battery"
salt = bytes(range(16))
nonce = bytes(0xA0 + i for i in range(12))
argon2 = ctypes.CDLL("libargon2.so.1")
key = ctypes.create_string_buffer(32)
assert argon2.argon2id_hash_raw(2, 19456, 1, passphrase, len(passphrase), salt, len(salt), key, 32) == 0
plain = (here / "site_list.json").read_bytes()
sealed = ChaCha20Poly1305(key.raw).encrypt(nonce, plain, None)
(here / "site_list.bin").write_bytes(b"ZAVSYNC1" + salt + nonce + sealed)
