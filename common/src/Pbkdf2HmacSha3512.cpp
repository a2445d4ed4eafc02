#include "Pbkdf2HmacSha3512.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>

namespace Corvane::LarkspurCommon::Detail {

namespace {

using Lane = std::uint64_t;
using State = std::array<Lane, 25>;

// SHA3-512 absorbs 72 bytes (9 lanes) per permutation and gives 64 bytes (8 lanes); HMAC's block is the rate.
constexpr std::size_t RateBytes = 72;
constexpr std::size_t RateLanes = RateBytes / 8;
constexpr std::size_t DigestBytes = 64;
constexpr std::size_t DigestLanes = DigestBytes / 8;
using Digest = std::array<Lane, DigestLanes>;

// The SHA-3 domain bits and the first padding bit, then the last padding bit at the end of the block.
constexpr std::uint8_t DomainPadding = 0x06;
constexpr std::uint8_t FinalPadding = 0x80;
// A 64-byte message (every inner and outer hash after the first) fills the block up to its last lane, which
// then holds only the padding.
constexpr Lane PaddingLaneAfterDigest = Lane{DomainPadding} | (Lane{FinalPadding} << 56);

constexpr std::array<Lane, 24> RoundConstants = {
    0x0000000000000001, 0x0000000000008082, 0x800000000000808a, 0x8000000080008000, 0x000000000000808b,
    0x0000000080000001, 0x8000000080008081, 0x8000000000008009, 0x000000000000008a, 0x0000000000000088,
    0x0000000080008009, 0x000000008000000a, 0x000000008000808b, 0x800000000000008b, 0x8000000000008089,
    0x8000000000008003, 0x8000000000008002, 0x8000000000000080, 0x000000000000800a, 0x800000008000000a,
    0x8000000080008081, 0x8000000000008080, 0x0000000080000001, 0x8000000080008008};

constexpr Lane Rotate(Lane x, int n) {
    return (x << n) | (x >> ((64 - n) & 63));
}

// Keccak-f[1600]. Lanes are named by row (b g k m s) and column (a e i o u), so that the state lives in
// locals the compiler can keep in registers across all 24 rounds.
[[gnu::always_inline]] inline void Permute(State& s) {
    Lane Aba = s[0], Abe = s[1], Abi = s[2], Abo = s[3], Abu = s[4];
    Lane Aga = s[5], Age = s[6], Agi = s[7], Ago = s[8], Agu = s[9];
    Lane Aka = s[10], Ake = s[11], Aki = s[12], Ako = s[13], Aku = s[14];
    Lane Ama = s[15], Ame = s[16], Ami = s[17], Amo = s[18], Amu = s[19];
    Lane Asa = s[20], Ase = s[21], Asi = s[22], Aso = s[23], Asu = s[24];
    for (const Lane roundConstant : RoundConstants) {
        // theta
        const Lane Ca = Aba ^ Aga ^ Aka ^ Ama ^ Asa;
        const Lane Ce = Abe ^ Age ^ Ake ^ Ame ^ Ase;
        const Lane Ci = Abi ^ Agi ^ Aki ^ Ami ^ Asi;
        const Lane Co = Abo ^ Ago ^ Ako ^ Amo ^ Aso;
        const Lane Cu = Abu ^ Agu ^ Aku ^ Amu ^ Asu;
        const Lane Da = Cu ^ Rotate(Ce, 1);
        const Lane De = Ca ^ Rotate(Ci, 1);
        const Lane Di = Ce ^ Rotate(Co, 1);
        const Lane Do = Ci ^ Rotate(Cu, 1);
        const Lane Du = Co ^ Rotate(Ca, 1);
        // rho and pi
        const Lane Bba = Aba ^ Da;
        const Lane Bbe = Rotate(Age ^ De, 44);
        const Lane Bbi = Rotate(Aki ^ Di, 43);
        const Lane Bbo = Rotate(Amo ^ Do, 21);
        const Lane Bbu = Rotate(Asu ^ Du, 14);
        const Lane Bga = Rotate(Abo ^ Do, 28);
        const Lane Bge = Rotate(Agu ^ Du, 20);
        const Lane Bgi = Rotate(Aka ^ Da, 3);
        const Lane Bgo = Rotate(Ame ^ De, 45);
        const Lane Bgu = Rotate(Asi ^ Di, 61);
        const Lane Bka = Rotate(Abe ^ De, 1);
        const Lane Bke = Rotate(Agi ^ Di, 6);
        const Lane Bki = Rotate(Ako ^ Do, 25);
        const Lane Bko = Rotate(Amu ^ Du, 8);
        const Lane Bku = Rotate(Asa ^ Da, 18);
        const Lane Bma = Rotate(Abu ^ Du, 27);
        const Lane Bme = Rotate(Aga ^ Da, 36);
        const Lane Bmi = Rotate(Ake ^ De, 10);
        const Lane Bmo = Rotate(Ami ^ Di, 15);
        const Lane Bmu = Rotate(Aso ^ Do, 56);
        const Lane Bsa = Rotate(Abi ^ Di, 62);
        const Lane Bse = Rotate(Ago ^ Do, 55);
        const Lane Bsi = Rotate(Aku ^ Du, 39);
        const Lane Bso = Rotate(Ama ^ Da, 41);
        const Lane Bsu = Rotate(Ase ^ De, 2);
        // chi and iota
        Aba = Bba ^ (~Bbe & Bbi) ^ roundConstant;
        Abe = Bbe ^ (~Bbi & Bbo);
        Abi = Bbi ^ (~Bbo & Bbu);
        Abo = Bbo ^ (~Bbu & Bba);
        Abu = Bbu ^ (~Bba & Bbe);
        Aga = Bga ^ (~Bge & Bgi);
        Age = Bge ^ (~Bgi & Bgo);
        Agi = Bgi ^ (~Bgo & Bgu);
        Ago = Bgo ^ (~Bgu & Bga);
        Agu = Bgu ^ (~Bga & Bge);
        Aka = Bka ^ (~Bke & Bki);
        Ake = Bke ^ (~Bki & Bko);
        Aki = Bki ^ (~Bko & Bku);
        Ako = Bko ^ (~Bku & Bka);
        Aku = Bku ^ (~Bka & Bke);
        Ama = Bma ^ (~Bme & Bmi);
        Ame = Bme ^ (~Bmi & Bmo);
        Ami = Bmi ^ (~Bmo & Bmu);
        Amo = Bmo ^ (~Bmu & Bma);
        Amu = Bmu ^ (~Bma & Bme);
        Asa = Bsa ^ (~Bse & Bsi);
        Ase = Bse ^ (~Bsi & Bso);
        Asi = Bsi ^ (~Bso & Bsu);
        Aso = Bso ^ (~Bsu & Bsa);
        Asu = Bsu ^ (~Bsa & Bse);
    }
    s = {Aba, Abe, Abi, Abo, Abu, Aga, Age, Agi, Ago, Agu, Aka, Ake, Aki,
         Ako, Aku, Ama, Ame, Ami, Amo, Amu, Asa, Ase, Asi, Aso, Asu};
}

// Lanes are little-endian whatever the machine.
Lane LoadLane(const std::uint8_t* bytes) {
    Lane lane = 0;
    for (int i = 7; i >= 0; --i) {
        lane = (lane << 8) | bytes[i];
    }
    return lane;
}

void StoreLane(Lane lane, std::uint8_t* bytes) {
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<std::uint8_t>(lane >> (8 * i));
    }
}

void AbsorbBlock(State& state, const std::uint8_t* block) {
    for (std::size_t i = 0; i < RateLanes; ++i) {
        state[i] ^= LoadLane(block + 8 * i);
    }
    Permute(state);
}

// Feeds message into a sponge that may have absorbed whole blocks already, then pads and gives the digest.
// For the few hashes of a derivation that are not one digest long: the key, and salt with the block number.
class Sponge {
public:
    explicit Sponge(const State& start) : state_(start) {}
    Sponge(const Sponge&) = delete;
    Sponge& operator=(const Sponge&) = delete;
    ~Sponge() {
        OPENSSL_cleanse(state_.data(), sizeof state_);
        OPENSSL_cleanse(block_.data(), block_.size());
    }

    void Absorb(std::span<const std::uint8_t> message) {
        while (!message.empty()) {
            const std::size_t take = std::min(message.size(), RateBytes - filled_);
            std::copy_n(message.begin(), take, block_.begin() + static_cast<std::ptrdiff_t>(filled_));
            filled_ += take;
            message = message.subspan(take);
            if (filled_ == RateBytes) {
                AbsorbBlock(state_, block_.data());
                filled_ = 0;
            }
        }
    }

    void Finish(Digest& digest) {
        std::fill(block_.begin() + static_cast<std::ptrdiff_t>(filled_), block_.end(), std::uint8_t{0});
        block_[filled_] ^= DomainPadding;
        block_[RateBytes - 1] ^= FinalPadding;
        AbsorbBlock(state_, block_.data());
        std::copy_n(state_.begin(), DigestLanes, digest.begin());
    }

private:
    State state_;
    std::array<std::uint8_t, RateBytes> block_{};
    std::size_t filled_ = 0;
};

// One hash of a digest-long message from a state that has absorbed HMAC's padded key: one permutation.
[[gnu::always_inline]] inline void HashDigest(const State& keyed, Digest& digest, State& work) {
    work = keyed;
    for (std::size_t i = 0; i < DigestLanes; ++i) {
        work[i] ^= digest[i];
    }
    work[DigestLanes] ^= PaddingLaneAfterDigest;
    Permute(work);
    std::copy_n(work.begin(), DigestLanes, digest.begin());
}

// Iterations 2 and on of one output block: u = HMAC(u), sum ^= u. Nearly all of a derivation's time is here.
// On x86-64 a second copy for processors with BMI (and-not, rotate without flags) runs about a tenth faster;
// the loader picks the copy once, from what the processor reports.
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(FENWICK_PORTABLE_CODE_ONLY)
[[gnu::target_clones("arch=x86-64-v3", "default")]]
#endif
void Iterate(const State& inner, const State& outer, Digest& u, Digest& sum, State& work,
             std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        HashDigest(inner, u, work);
        HashDigest(outer, u, work);
        for (std::size_t j = 0; j < DigestLanes; ++j) {
            sum[j] ^= u[j];
        }
    }
}

// Every buffer of a derivation, wiped however the derivation ends.
struct Scratch {
    State inner{};
    State outer{};
    State work{};
    Digest u{};
    Digest sum{};
    Digest hashedKey{};
    std::array<std::uint8_t, RateBytes> pad{};
    std::array<std::uint8_t, DigestBytes> bytes{};

    Scratch() = default;
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() { OPENSSL_cleanse(this, sizeof *this); }
};

}  // namespace

void Pbkdf2HmacSha3512(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                       std::uint32_t iterations, std::span<std::uint8_t> key) {
    Scratch s;

    // HMAC's key: the password, or its digest when it is longer than a block; zero-padded to the block.
    std::span<const std::uint8_t> hmacKey = password;
    if (password.size() > RateBytes) {
        Sponge sponge(State{});
        sponge.Absorb(password);
        sponge.Finish(s.hashedKey);
        for (std::size_t i = 0; i < DigestLanes; ++i) {
            StoreLane(s.hashedKey[i], s.bytes.data() + 8 * i);
        }
        hmacKey = s.bytes;
    }
    const auto absorbKey = [&](std::uint8_t padByte, State& keyed) {
        std::fill(s.pad.begin(), s.pad.end(), padByte);
        for (std::size_t i = 0; i < hmacKey.size(); ++i) {
            s.pad[i] ^= hmacKey[i];
        }
        AbsorbBlock(keyed, s.pad.data());
    };
    absorbKey(0x36, s.inner);
    absorbKey(0x5c, s.outer);

    for (std::uint32_t block = 1; !key.empty(); ++block) {
        // u1 = HMAC(salt || block number, big-endian); the outer hash of it is one digest long.
        {
            const std::array<std::uint8_t, 4> number = {
                static_cast<std::uint8_t>(block >> 24), static_cast<std::uint8_t>(block >> 16),
                static_cast<std::uint8_t>(block >> 8), static_cast<std::uint8_t>(block)};
            Sponge sponge(s.inner);
            sponge.Absorb(salt);
            sponge.Absorb(number);
            sponge.Finish(s.u);
        }
        HashDigest(s.outer, s.u, s.work);
        s.sum = s.u;
        Iterate(s.inner, s.outer, s.u, s.sum, s.work, iterations - 1);

        for (std::size_t i = 0; i < DigestLanes; ++i) {
            StoreLane(s.sum[i], s.bytes.data() + 8 * i);
        }
        const std::size_t take = std::min(key.size(), DigestBytes);
        std::copy_n(s.bytes.begin(), take, key.begin());
        key = key.subspan(take);
    }
}

}  // namespace Corvane::LarkspurCommon::Detail
