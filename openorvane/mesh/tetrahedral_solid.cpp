/*
 * Defines the tetrahedral solid mesh and its builder on top of the general solid mesh classes.
 * Meshes are made through a factory keyed by a type name, and clone copies a mesh into a new one
 * of the same implementation through a builder. Geometry readers build tetrahedra and facet
 * triangles from vertex points. The builder's create_tetrahedron validates the four vertex ids
 * before it creates the cell and registers it with the base builder.
 */
#include <openorvane/mesh/tetrahedral_solid.hpp>

#include <absl/strings/str_cat.h>

#include <openorvane/basic/exception.hpp>

namespace orvane
{
    template < index_t dimension >
    TetrahedralSolid< dimension >::TetrahedralSolid() = default;

    template < index_t dimension >
    TetrahedralSolid< dimension >::TetrahedralSolid(
        TetrahedralSolid&& other ) noexcept
        : SolidMesh< dimension >( std::move( other ) )
    {
    }

    template < index_t dimension >
    TetrahedralSolid< dimension >& TetrahedralSolid< dimension >::operator=(
        TetrahedralSolid&& other ) noexcept
    {
        SolidMesh< dimension >::operator=( std::move( other ) );
        return *this;
    }

    template < index_t dimension >
    TetrahedralSolid< dimension >::~TetrahedralSolid() = default;

    template < index_t dimension >
    std::unique_ptr< TetrahedralSolid< dimension > >
        TetrahedralSolid< dimension >::create()
    {
        // Uses the implementation registered as default for this type's name.
        return create( MeshFactory::default_impl( type_name_static() ) );
    }

    template < index_t dimension >
    std::unique_ptr< TetrahedralSolid< dimension > >
        TetrahedralSolid< dimension >::create( const MeshImpl& impl )
    {
        return detail::create_mesh< TetrahedralSolid< dimension > >( impl );
    }

    template < index_t dimension >
    MeshType TetrahedralSolid< dimension >::type_name_static()
    {
        // For dimension 3 the name is "TetrahedralSolid3D".
        return MeshType{ absl::StrCat( "TetrahedralSolid", dimension, "D" ) };
    }

    template < index_t dimension >
    std::unique_ptr< TetrahedralSolid< dimension > >
        TetrahedralSolid< dimension >::clone() const
    {
        // The clone uses the same implementation as this mesh, and the builder copies its contents
        // into it.
        auto clone = create( this->impl_name() );
        auto builder = TetrahedralSolidBuilder< dimension >::create( *clone );
        builder->copy( *this );
        return clone;
    }

    template < index_t dimension >
    Tetrahedron TetrahedralSolid< dimension >::read_tetrahedron(
        index_t tetrahedron_id ) const
    {
        // One read per corner: no vertex list is built.
        return { this->point( this->polyhedron_vertex( { tetrahedron_id, 0 } ) ),
            this->point( this->polyhedron_vertex( { tetrahedron_id, 1 } ) ),
            this->point( this->polyhedron_vertex( { tetrahedron_id, 2 } ) ),
            this->point( this->polyhedron_vertex( { tetrahedron_id, 3 } ) ) };
    }

    template < index_t dimension >
    Triangle< dimension > TetrahedralSolid< dimension >::triangle(
        const PolyhedronFacet& facet ) const
    {
        const auto vertices = this->polyhedron_facet_vertices( facet );
        // Reads only the first three vertices of the facet's list.
        return { this->point( vertices[0] ), this->point( vertices[1] ),
            this->point( vertices[2] ) };
    }

    template < index_t dimension >
    TetrahedralSolidBuilder< dimension >::TetrahedralSolidBuilder(
        TetrahedralSolid< dimension >& mesh )
        : SolidMeshBuilder< dimension >( mesh )
    {
    }

    template < index_t dimension >
    TetrahedralSolidBuilder< dimension >::~TetrahedralSolidBuilder() = default;

    template < index_t dimension >
    std::unique_ptr< TetrahedralSolidBuilder< dimension > >
        TetrahedralSolidBuilder< dimension >::create(
            TetrahedralSolid< dimension >& mesh )
    {
        return detail::create_mesh_builder< TetrahedralSolidBuilder< dimension > >(
            mesh );
    }

    template < index_t dimension >
    index_t TetrahedralSolidBuilder< dimension >::create_tetrahedron(
        const std::array< index_t, 4 >& vertices )
    {
        // Every id must be below the current vertex count.
        const auto nb_vertices = this->solid_mesh().nb_vertices();
        for( const auto i : { 0, 1, 2, 3 } )
        {
            ORVANE_EXCEPTION( vertices[i] < nb_vertices,
                "[TetrahedralSolidBuilder::create_tetrahedron] Vertex ",
                vertices[i], " does not exist (the solid has ", nb_vertices,
                " vertices)" );
            for( const auto j : { 0, 1, 2, 3 } )
            {
                // The j <= i test skips pairs already checked, so each pair is compared once. For
                // {4, 7, 4, 9}, i = 2 and j = 0 fail and report vertex 4.
                ORVANE_EXCEPTION( j <= i || vertices[i] != vertices[j],
                    "[TetrahedralSolidBuilder::create_tetrahedron] The vertices "
                    "of a tetrahedron must differ, vertex ",
                    vertices[i], " is repeated" );
            }
        }
        const auto tetrahedron = do_create_tetrahedron( vertices );
        // The new tetrahedron is registered with the base solid builder right after it is created.
        this->register_new_polyhedron( tetrahedron );
        return tetrahedron;
    }

    // Only dimension 3 is instantiated.
    template class TetrahedralSolid< 3 >;
    template class TetrahedralSolidBuilder< 3 >;
} // namespace orvane
