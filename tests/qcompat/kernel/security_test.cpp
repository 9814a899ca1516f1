// The security descriptor calls, in the platform's layouts and results.
#include <gtest/gtest.h>

#include <cstring>

#include "qcompat/kernel/kernel.h"

TEST(Sid, WorldSidFromEitherCallIsTheSameSid) {
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID allocated = nullptr;
  ASSERT_TRUE(AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &allocated));
  BYTE buffer[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof buffer;
  ASSERT_TRUE(CreateWellKnownSid(WinWorldSid, nullptr, buffer, &size));
  EXPECT_EQ(size, 12u);
  EXPECT_EQ(GetLengthSid(allocated), 12u);
  EXPECT_TRUE(EqualSid(allocated, buffer));
  const BYTE expected[12] = {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};  // S-1-1-0
  EXPECT_EQ(std::memcmp(buffer, expected, sizeof expected), 0);
  EXPECT_EQ(FreeSid(allocated), nullptr);
}

TEST(Sid, CreateWellKnownSidReportsTheSizeItNeeds) {
  DWORD size = 0;
  EXPECT_FALSE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, nullptr, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(size, 16u);  // S-1-5-32-544: two sub-authorities
  DWORD unknown_size = SECURITY_MAX_SID_SIZE;
  BYTE buffer[SECURITY_MAX_SID_SIZE];
  EXPECT_FALSE(CreateWellKnownSid(static_cast<WELL_KNOWN_SID_TYPE>(99), nullptr, buffer, &unknown_size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Acl, EntriesFillTheListUntilItsSpaceIsUsed) {
  BYTE world[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof world;
  ASSERT_TRUE(CreateWellKnownSid(WinWorldSid, nullptr, world, &size));
  // Room for the header and exactly one entry with a one-part SID.
  const DWORD one_entry = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(world);
  alignas(DWORD) BYTE storage[64];
  PACL acl = reinterpret_cast<PACL>(storage);
  ASSERT_TRUE(InitializeAcl(acl, one_entry, ACL_REVISION));
  EXPECT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, SYNCHRONIZE | MUTEX_MODIFY_STATE, world));
  EXPECT_EQ(acl->AceCount, 1);
  EXPECT_FALSE(AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, world));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALLOTTED_SPACE_EXCEEDED));
  EXPECT_TRUE(IsValidAcl(acl));

  const auto* ace = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(storage + sizeof(ACL));
  EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  EXPECT_EQ(ace->Header.AceSize, 20);
  EXPECT_EQ(ace->Mask, 0x00100001u);
  EXPECT_TRUE(EqualSid(const_cast<DWORD*>(&ace->SidStart), world));
}

TEST(Acl, RefusesWhatThePlatformRefuses) {
  alignas(DWORD) BYTE storage[64];
  PACL acl = reinterpret_cast<PACL>(storage);
  EXPECT_FALSE(InitializeAcl(acl, sizeof(ACL) - 1, ACL_REVISION));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_FALSE(InitializeAcl(acl, sizeof storage, 7));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  ASSERT_TRUE(InitializeAcl(acl, sizeof storage, ACL_REVISION));
  BYTE bad_sid[12] = {9, 1};  // revision 9
  EXPECT_FALSE(AddAccessAllowedAce(acl, ACL_REVISION, SYNCHRONIZE, bad_sid));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SID));
}

TEST(SecurityDescriptor, HoldsTheDaclItIsGiven) {
  SECURITY_DESCRIPTOR sd;
  EXPECT_EQ(SECURITY_DESCRIPTOR_MIN_LENGTH, 40u);
  EXPECT_FALSE(InitializeSecurityDescriptor(&sd, 2));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_REVISION));
  ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
  alignas(DWORD) BYTE storage[64];
  PACL acl = reinterpret_cast<PACL>(storage);
  ASSERT_TRUE(InitializeAcl(acl, sizeof storage, ACL_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE));
  BOOL present = FALSE, defaulted = TRUE;
  PACL got = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(&sd, &present, &got, &defaulted));
  EXPECT_TRUE(present);
  EXPECT_FALSE(defaulted);
  EXPECT_EQ(got, acl);
  EXPECT_TRUE(IsValidSecurityDescriptor(&sd));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, FALSE, nullptr, FALSE));
  ASSERT_TRUE(GetSecurityDescriptorDacl(&sd, &present, &got, &defaulted));
  EXPECT_FALSE(present);
}

TEST(SecurityDescriptor, MalformedDescriptorIsRefusedWhenAnObjectIsCreated) {
  SECURITY_DESCRIPTOR sd;
  ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
  sd.Control |= SE_SELF_RELATIVE;
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, &sd, FALSE};
  EXPECT_EQ(CreateMutexW(&attributes, FALSE, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SECURITY_DESCR));
}

TEST(GenericMapping, GenericRightsBecomeTheObjectsOwn) {
  GENERIC_MAPPING mapping = {1, 2, 4, 7};
  DWORD mask = GENERIC_READ | GENERIC_EXECUTE | SYNCHRONIZE;
  MapGenericMask(&mask, &mapping);
  EXPECT_EQ(mask, static_cast<DWORD>(SYNCHRONIZE | 1 | 4));
}
