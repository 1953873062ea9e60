/*
 * Maps a 64-bit seed to one entry of a fixed name table and one avatar number. The generator is
 * built inside the draw and no state outlasts a call, so with one standard library the same seed
 * gives the same pair.
 */
#include "shared/house/Disguise.h"

#include <random>

namespace korvish::house {

// Names the way players write them: Latin and Persian script, some with digits or underscores.
const std::array<const char*, kNameCount> kNames = {
    "Arash_92",     "sara.k",       "Mehdi7",       "نگار",         "ali_rz",       "Parisa",
    "رضا۱۳۷۵",      "kian",         "Shadi_M",      "امیرحسین",     "hamed.t",      "Yasi",
    "مریم_ج",       "Babak88",      "niloofar",     "سینا",         "Omid_Gh",      "Elnaz",
    "پویا۹۹",       "farzad",       "Ladan.s",      "محمد_ر",       "Sepehr",       "ترانه",
    "Kaveh_1",      "mina_star",    "حسین۷۲",       "Arman",        "Ghazal",       "بهاره",
    "Reza_Pro",     "nazanin98",    "مهسا",         "Pedram",       "Tina.h",       "علی_۱۴۰۰",
    "Shahab",       "zahra_m",      "کیوان",        "Navid_K",      "Roya",         "فرهاد۲",
    "Soheil",       "Mahtab_",      "ساناز",        "Bardia",       "hasti_77",     "امید_ن",
    "Darioush",     "Fatemeh",      "پرستو",        "Nima_x",       "Shirin",       "مهران۸۰",
    "Ehsan",        "Golnaz",       "آرمین",        "Saeed_T",      "Leila.r",      "یاسمن",
    "Kourosh",      "Mona22",       "شهرام",        "Behnam",       "Hoda",         "نیما_پ",
    "Vahid_M",      "Azadeh",       "سپیده",        "Majid",        "Setareh",      "بابک_ک",
    "Iman.z",       "Negin",        "حمید۶۸",       "Alireza_S",    "Samira",       "کامران",
    "Mohsen",       "Donya",        "الهام",        "Hooman_3",     "Afsaneh",      "فرناز۹۰",
    "Ramin",        "Atefeh",
};

Disguise DrawDisguise(uint64_t seed) {
    std::mt19937_64 rng(seed);
    Disguise d;
    // The distribution includes both ends, so with 86 names it gives 0 to 85, the last valid
    // index. Keep kNameCount equal to the list's length: a shorter list would leave null pointers
    // at its end, which a std::string can't take.
    d.alias = kNames[size_t(std::uniform_int_distribution<int>(0, kNameCount - 1)(rng))];
    // Drawn second from the same generator, so swapping the two draws would change which pair a
    // seed gives.
    d.avatarId = std::uniform_int_distribution<int>(kFirstAvatar, kLastAvatar)(rng);
    return d;
}

}  // namespace korvish::house
