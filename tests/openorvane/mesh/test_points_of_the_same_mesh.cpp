/*
 * Checks, for each point-bearing mesh kind in dimensions 2 and 3, that creating a vertex from a
 * reference to one of the mesh's own points stores the right coordinates even when that creation
 * grows the coordinate storage. A typed test fixture carries a mesh class and its builder through
 * MeshKind, and its suite setup registers the surface and solid meshes before any test creates
 * one.
 */
#include <memory>

#include <gtest/gtest.h>

#include <openorvane/mesh/edged_curve.hpp>
#include <openorvane/mesh/point_set.hpp>
#include <openorvane/mesh/tetrahedral_solid.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>
#include <openorvane/mesh/triangulated_surface_builder.hpp>

#include <tests/support/solid_fixtures.hpp>
#include <tests/support/surface_fixtures.hpp>

namespace orvane
{
    namespace
    {
        // Bundles a mesh class with its builder so one typed test parameter carries both, read
        // back as MeshType and BuilderType.
        template < typename Mesh, typename Builder >
        struct MeshKind
        {
            using MeshType = Mesh;
            using BuilderType = Builder;
        };

        template < typename Kind >
        class CreatePointFromOwnPoint : public ::testing::Test
        {
        protected:
            // Runs once per typed suite, before its tests, so Mesh::create and Builder::create are
            // only called after both families of meshes are initialized.
            static void SetUpTestSuite()
            {
                test::initialize_surface_meshes();
                test::initialize_solid_meshes();
            }
        };

        using Kinds = ::testing::Types< MeshKind< PointSet< 2 >, PointSetBuilder< 2 > >,
            MeshKind< PointSet< 3 >, PointSetBuilder< 3 > >,
            MeshKind< EdgedCurve< 2 >, EdgedCurveBuilder< 2 > >,
            MeshKind< EdgedCurve< 3 >, EdgedCurveBuilder< 3 > >,
            MeshKind< TriangulatedSurface< 2 >, TriangulatedSurfaceBuilder< 2 > >,
            MeshKind< TriangulatedSurface< 3 >, TriangulatedSurfaceBuilder< 3 > >,
            MeshKind< TetrahedralSolid< 3 >, TetrahedralSolidBuilder< 3 > > >;
        TYPED_TEST_SUITE( CreatePointFromOwnPoint, Kinds );
    } // namespace

    // The coordinate array starts at 16 points and doubles, so after 16, 32
    // or 64 points created one at a time it is exactly full: the next vertex
    // moves every point, the one passed by reference included.
    TYPED_TEST( CreatePointFromOwnPoint, KeepsTheCoordinatesOfAPointThatMoves )
    {
        using Mesh = typename TypeParam::MeshType;
        using Builder = typename TypeParam::BuilderType;
        constexpr auto dimension = Mesh::dim;
        for( const index_t nb_points : { 16, 32, 64 } )
        {
            const auto mesh = Mesh::create();
            auto builder = Builder::create( *mesh );
            for( index_t v = 0; v < nb_points; v++ )
            {
                Point< dimension > point;
                for( index_t c = 0; c < dimension; c++ )
                {
                    // Every vertex and component gets a distinct value, e.g. vertex 3 in 3D is
                    // (3.25, 3.5, 3.75), so a copy from moved or stale storage shows up as a
                    // mismatch.
                    point.set_value( c, v + 0.25 * ( c + 1 ) );
                }
                builder->create_point( point );
            }
            // auto drops the reference, so this is a copy taken before the call that may move the
            // storage.
            const auto expected = mesh->point( 3 );
            const auto vertex = builder->create_point( mesh->point( 3 ) );
            // The new vertex takes the next index, which equals the count before the call, e.g. 16
            // in the first pass.
            EXPECT_EQ( vertex, nb_points );
            EXPECT_EQ( mesh->point( vertex ), expected ) << nb_points << " points";
            EXPECT_EQ( mesh->point( 3 ), expected );
        }
    }
} // namespace orvane
