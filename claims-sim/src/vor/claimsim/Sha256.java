package vor.claimsim;

import java.nio.charset.StandardCharsets;
import java.util.Arrays;

/**
 * SHA-256 (FIPS 180-4) and HMAC-SHA256 (RFC 2104) over byte arrays, for the simulated signature
 * and the pass-phrase fingerprints of {@link Signer}.
 *
 * <p>Why not java.security.MessageDigest and javax.crypto.Mac: in a fresh runtime their first
 * use starts the runtime's security providers, about 30 ms for a digest and 80 ms for an HMAC
 * on the 2-core build machine, which is more than the rest of a whole claim script. Every
 * process of this system that lodges a claim starts a runtime for it. The values are the
 * standard ones (the tests compare them with the runtime's providers); they are the simulator's
 * own marks, not the practice's signature, which the PKI library makes.
 *
 * <p>Stateless and thread safe.
 */
final class Sha256 {
  static final int DIGEST_LENGTH = 32;
  private static final int BLOCK_LENGTH = 64;

  private static final int[] K = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
  };

  private static final int[] INITIAL = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
  };

  private Sha256() {}

  /** The digest of the concatenation of the parts. */
  static byte[] digest(byte[]... parts) {
    long total = 0;
    for (byte[] part : parts) total += part.length;
    int[] state = INITIAL.clone();
    int[] schedule = new int[64];
    byte[] block = new byte[BLOCK_LENGTH];
    int filled = 0;
    for (byte[] part : parts) {
      int offset = 0;
      while (offset < part.length) {
        int take = Math.min(BLOCK_LENGTH - filled, part.length - offset);
        System.arraycopy(part, offset, block, filled, take);
        filled += take;
        offset += take;
        if (filled == BLOCK_LENGTH) {
          compress(state, block, schedule);
          filled = 0;
        }
      }
    }
    // Padding: 0x80, zeros, then the length in bits as a 64-bit big-endian number.
    block[filled++] = (byte) 0x80;
    if (filled > BLOCK_LENGTH - 8) {
      Arrays.fill(block, filled, BLOCK_LENGTH, (byte) 0);
      compress(state, block, schedule);
      filled = 0;
    }
    Arrays.fill(block, filled, BLOCK_LENGTH - 8, (byte) 0);
    long bits = total * 8;
    for (int i = 0; i < 8; i++) block[BLOCK_LENGTH - 1 - i] = (byte) (bits >>> (8 * i));
    compress(state, block, schedule);
    byte[] out = new byte[DIGEST_LENGTH];
    for (int i = 0; i < 8; i++) {
      out[4 * i] = (byte) (state[i] >>> 24);
      out[4 * i + 1] = (byte) (state[i] >>> 16);
      out[4 * i + 2] = (byte) (state[i] >>> 8);
      out[4 * i + 3] = (byte) state[i];
    }
    return out;
  }

  /** HMAC-SHA256 of the message under the key (a key longer than a block is digested first). */
  static byte[] hmac(byte[] key, byte[] message) {
    byte[] k = key.length > BLOCK_LENGTH ? digest(key) : key;
    byte[] inner = new byte[BLOCK_LENGTH];
    byte[] outer = new byte[BLOCK_LENGTH];
    for (int i = 0; i < BLOCK_LENGTH; i++) {
      byte b = i < k.length ? k[i] : 0;
      inner[i] = (byte) (b ^ 0x36);
      outer[i] = (byte) (b ^ 0x5c);
    }
    return digest(outer, digest(inner, message));
  }

  /** The digest of a text's UTF-8 bytes. */
  static byte[] digest(String text) {
    return digest(text.getBytes(StandardCharsets.UTF_8));
  }

  private static void compress(int[] state, byte[] block, int[] w) {
    for (int t = 0; t < 16; t++) {
      w[t] = (block[4 * t] & 0xff) << 24 | (block[4 * t + 1] & 0xff) << 16
          | (block[4 * t + 2] & 0xff) << 8 | (block[4 * t + 3] & 0xff);
    }
    for (int t = 16; t < 64; t++) {
      int s0 = Integer.rotateRight(w[t - 15], 7) ^ Integer.rotateRight(w[t - 15], 18)
          ^ (w[t - 15] >>> 3);
      int s1 = Integer.rotateRight(w[t - 2], 17) ^ Integer.rotateRight(w[t - 2], 19)
          ^ (w[t - 2] >>> 10);
      w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    int a = state[0], b = state[1], c = state[2], d = state[3];
    int e = state[4], f = state[5], g = state[6], h = state[7];
    for (int t = 0; t < 64; t++) {
      int sum1 = Integer.rotateRight(e, 6) ^ Integer.rotateRight(e, 11) ^ Integer.rotateRight(e, 25);
      int choose = (e & f) ^ (~e & g);
      int t1 = h + sum1 + choose + K[t] + w[t];
      int sum0 = Integer.rotateRight(a, 2) ^ Integer.rotateRight(a, 13) ^ Integer.rotateRight(a, 22);
      int majority = (a & b) ^ (a & c) ^ (b & c);
      int t2 = sum0 + majority;
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}
